// The dispatcher: options, the choice of host, and the hosts this build does not have.
#include "host/common/host_main.h"

#include <cstdio>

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

int HostMain(int argc, char** argv, RimHeader* module) {
  HostOptions options;
  std::string error;
  if (!ParseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "leapwick: %s\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }
  if (options.keys) {
    std::vector<std::string> warnings;
    const KeyBindings bindings = LoadKeyBindings(&warnings);
    // Warnings go to standard error so that standard output holds only the formatted table and can
    // be redirected to a file.
    for (const std::string& warning : warnings)
      std::fprintf(stderr, "leapwick: %s\n", warning.c_str());
    std::fputs(bindings.Format().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("%s\n", VersionText().c_str());
    return 0;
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
    // Auto shares the terminal's path, so the switch covers it without a case of its own.
    case HostKind::Auto:
      break;
  }
  return RunTerminalHost(options, module);
}
