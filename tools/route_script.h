// Input scripts from routes: a level from its menu entry, or the whole game, with the ticks at
// which each level's end must happen; and the replay check through the headless host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/route_search.h"

namespace route {

// Where each level's finishing tick lands in a script.
struct Finish {
  int32_t level = 0;
  int64_t tick = 0;  // device tick of the game tick that ends the level
  std::vector<FinishTone> tones;
};

struct RouteScript {
  std::string text;
  std::vector<Finish> finishes;
  int64_t endTick = 0;  // when the last level's end sequence is over
};

// Device tick at which the first level's timer starts after choosing its menu entry.
int64_t LevelStartTick(int32_t level);

// One level from its menu entry ("Start Game", "Skip to Level 2", "Skip to Level 3").
// With `shots`, pictures of the moments that matter: each announcement, the flag sliding down,
// the end-of-game message and the title after it.
RouteScript LevelScript(const Route& route, int32_t level, bool shots = false);
// The whole game from "Start Game": three routes, levels 1, 2 and 3 in this order.
RouteScript WholeGameScript(const std::vector<Route>& routes, bool shots = false);

// Replays the script in the leapwick headless host and checks that every finish happens at its
// tick (the level-clear tones start there). False with the reason in *error.
bool ReplayFinishes(const RouteScript& script, const std::string& workDir, std::string* error);

}  // namespace route
