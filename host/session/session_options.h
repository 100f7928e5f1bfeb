// The session the window and the terminal play: the command line's options turned into its
// setup, the replay read, the stored session's path chosen for the display; and what both say.
#pragma once

#include <cstdint>
#include <string>

#include "host/options.h"
#include "host/script/script.h"
#include "host/session/session.h"

struct RimHeader;

// Fills *setup for an interactive host; the replay (--replay) is read into *replay and the race
// (--race) into *race, which must outlive the session. False with one line in *error (exit
// status 2).
bool InteractiveSetup(const HostOptions& options, HostKind host, const RimHeader* module,
                      Script* replay, SessionSetup* setup, std::string* error,
                      Script* race = nullptr);
// The race's part of a setup, for every host: --race's file found and read into *race.
bool RaceSetup(const HostOptions& options, const std::string& dataDir, Script* race,
               SessionSetup* setup, std::string* error);

// An interactive host's session with the scripts it plays (--replay, --race) kept beside it.
struct InteractivePlay {
  Script replay;
  Script race;
  Session session;
};
// InteractiveSetup, the session prepared and the host's hints given; false with the line said
// on standard error (exit status 2).
bool PrepareInteractive(const HostOptions& options, HostKind host, const RimHeader* module,
                        InteractivePlay* play);
// For measurements (tools/measure_cpu.sh), with LEAPWICK_STATS set: how often the host drew.
void SayPresented(uint64_t presented, const Session& session);
