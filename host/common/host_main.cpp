// The dispatcher: options, the choice of host, and the hosts this build does not have.
#include "host/common/host_main.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/common/key_bindings.h"

#if !defined(LEAPWICK_WINDOW_HOST) || !defined(LEAPWICK_TERMINAL_HOST)
namespace {

// Turns the command line into one action and its exit status. Bad options end the run first, then
// help, keys and version print and return without starting a host. Otherwise a host is chosen, the
// options are checked against it, and its result becomes the program's. Hosts left out of the
// build are replaced by stubs that report through this function, so the dispatcher links and calls
// them the same way.
int NotAvailable(const char* which) {
  std::fprintf(stderr, "leapwick: the %s host is not available in this build\n", which);
  return 2;
}

}  // namespace
#endif

#ifndef LEAPWICK_WINDOW_HOST
int RunWindowHost(const HostOptions&, RimHeader*) {
  return NotAvailable("window");
}
#endif
#ifndef LEAPWICK_TERMINAL_HOST
int RunTerminalHost(const HostOptions&, RimHeader*) {
  return NotAvailable("terminal");
}
#endif

namespace {

// Text for standard output, checked to the end: a full disk or a closed pipe there is an error
// (status 1, one line), not an empty file and success.
int PrintToStandardOutput(const std::string& text) {
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if (written && std::fflush(stdout) == 0) return 0;
  const int error = errno != 0 ? errno : EIO;
  std::fprintf(stderr, "leapwick: cannot write to standard output: %s\n", std::strerror(error));
  return 1;
}

}  // namespace

int HostMain(int argc, char** argv, RimHeader* module) {
  HostOptions options;
  std::string error;
  if (!ParseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "leapwick: %s\n", error.c_str());
    return 2;
  }
  if (options.help) {
    return PrintToStandardOutput(HelpText());
  }
  if (options.keys) {
    std::vector<std::string> warnings;
    const KeyBindings bindings = LoadKeyBindings(&warnings);
    for (const std::string& warning : warnings)
      std::fprintf(stderr, "leapwick: %s\n", warning.c_str());
    return PrintToStandardOutput(bindings.Format());
  }
  if (options.version) {
    return PrintToStandardOutput(VersionText() + "\n");
  }
  HostKind host = ChooseHost(options);
  if (!CheckOptionsForHost(options, host, &error)) {
    std::fprintf(stderr, "leapwick: %s\n", error.c_str());
    return 2;
  }
  switch (host) {
    case HostKind::Headless:
      return RunHeadlessHost(options, module);
    case HostKind::Window:
      return RunWindowHost(options, module);
    case HostKind::Terminal:
    case HostKind::Auto:
      break;
  }
  return RunTerminalHost(options, module);
}
