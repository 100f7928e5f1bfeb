// The hosts this build has: the dispatcher's table. The window and the terminal are listed where
// the build has them (LEAPWICK_WINDOW_HOST, LEAPWICK_TERMINAL_HOST).
#include "host/host_main.h"

namespace {

constexpr HostEntry kHosts[] = {
    {HostKind::Headless, "headless", RunHeadlessHost},
#ifdef LEAPWICK_WINDOW_HOST
    {HostKind::Window, "window", RunWindowHost},
#endif
#ifdef LEAPWICK_TERMINAL_HOST
    {HostKind::Terminal, "terminal", RunTerminalHost},
#endif
};

}  // namespace

std::span<const HostEntry> BuiltHosts() {
  return kHosts;
}
