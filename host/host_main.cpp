// The dispatcher: options, the choice of host, and running it from the table of built hosts.
#include "host/host_main.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/config/key_bindings.h"
#include "host/session/run_link.h"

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
  if (!options.link.empty()) {
    std::string link;
    if (!RunLink(options.link, options.site.empty() ? kDefaultSite : options.site, &link, &error)) {
      std::fprintf(stderr, "leapwick: %s\n", error.c_str());
      return 2;
    }
    return PrintToStandardOutput(link + "\n");
  }
  HostKind host = ChooseHost(options);
  if (!CheckOptionsForHost(options, host, &error)) {
    std::fprintf(stderr, "leapwick: %s\n", error.c_str());
    return 2;
  }
  return RunHost(host == HostKind::Auto ? HostKind::Terminal : host, options, module);
}

int RunHost(HostKind kind, const HostOptions& options, RimHeader* module) {
  for (const HostEntry& entry : BuiltHosts()) {
    if (entry.kind == kind) return entry.run(options, module);
  }
  const char* name = kind == HostKind::Window     ? "window"
                     : kind == HostKind::Terminal ? "terminal"
                                                  : "headless";
  std::fprintf(stderr, "leapwick: the %s host is not available in this build\n", name);
  return 2;
}
