// The leapwick program: parses the options, picks a host and runs the module on the device.
#pragma once

#include <span>

#include "host/options.h"

struct RimHeader;

// The whole program; returns the exit status (0 ok, 1 a run that failed, 2 bad options or files).
int HostMain(int argc, char** argv, RimHeader* module);

// A host: runs the module until the player or the script is done; returns the exit status.
using HostRun = int (*)(const HostOptions& options, RimHeader* module);
struct HostEntry {
  HostKind kind;
  const char* name;
  HostRun run;
};
// The hosts this build has, registered in host/hosts.cpp.
std::span<const HostEntry> BuiltHosts();
// Runs the host of `kind`; one line and status 2 when this build has none.
int RunHost(HostKind kind, const HostOptions& options, RimHeader* module);

// The hosts themselves, each in its folder.
int RunHeadlessHost(const HostOptions& options, RimHeader* module);
int RunWindowHost(const HostOptions& options, RimHeader* module);
int RunTerminalHost(const HostOptions& options, RimHeader* module);
