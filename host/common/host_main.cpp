// The dispatcher: options, the choice of host, and the hosts this build does not have.
#include "host/common/host_main.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr bool kHaveWindow =
#ifdef LEAPWICK_WINDOW_HOST
    true;
#else
    false;
#endif

bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x != nullptr && x[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
}

int NotAvailable(const char* which) {
  std::fprintf(stderr, "leapwick: the %s host is not available in this build\n", which);
  return 2;
}

}  // namespace

HostKind ChooseHost(const HostOptions& options) {
  if (options.host != HostKind::Auto) return options.host;
  std::string ignored;
  if (!CheckOptionsForHost(options, HostKind::Window, &ignored)) return HostKind::Headless;
  if (kHaveWindow && HasDisplay()) return HostKind::Window;
  return HostKind::Terminal;
}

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
    case HostKind::Auto:
      break;
  }
  return RunTerminalHost(options, module);
}
