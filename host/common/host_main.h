// The leapwick program: parses the options, picks a host and runs the module on the device.
#pragma once

#include "host/common/options.h"

struct RimHeader;

// The whole program; returns the exit status (0 ok, 1 a run that failed, 2 bad options or files).
int HostMain(int argc, char** argv, RimHeader* module);

// The hosts. The window and terminal hosts exist only in builds that have them
// (LEAPWICK_WINDOW_HOST, LEAPWICK_TERMINAL_HOST); otherwise the dispatcher says so and exits 2.
int RunHeadlessHost(const HostOptions& options, RimHeader* module);
int RunWindowHost(const HostOptions& options, RimHeader* module);
int RunTerminalHost(const HostOptions& options, RimHeader* module);
