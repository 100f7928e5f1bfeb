// The session the window and the terminal play: the command line's options turned into its
// setup, the replay read, the stored session's path chosen for the display.
#pragma once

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
