// The route finder's search: a beam search over thumb-wheel inputs, tick by tick, on a real
// GameScreen running on virtual handhelds, each node a snapshot of a handheld's memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace route {

// What the thumb wheel does before one game tick: bits of these.
enum Action : uint8_t { kNone = 0, kForward = 1, kBackward = 2, kJump = 4 };

struct SearchOptions {
  int32_t level = 1;        // 1, 2 or 3
  int32_t beamWidth = 300;  // nodes kept per tick
  int32_t perProgress = 6;  // nodes kept per value of progress, so waiting routes survive
  int32_t maxTicks = 3000;  // give up after this many game ticks
  bool sounds = true;       // the sounds switch, which sets how long the flag slide takes
  // Handhelds that expand the beam at once, each on an OS thread of its own; the route found is
  // the same for any number.
  int32_t threads = 1;
};

// One tone that the level's end started, relative to the finishing tick.
struct FinishTone {
  int64_t offsetMs = 0;
  int32_t frequency = 0;
};

struct Route {
  bool finished = false;
  std::vector<uint8_t> actions;  // one per game tick, the last one finishes the level
  // Device ticks from the finishing game tick until the next level's timer runs (or until the
  // end-of-game sequence is over, for the last level).
  int64_t finishTicks = 0;
  std::vector<FinishTone> finishTones;
  // Game ticks the search ran (as one handheld runs them: the same for any number of threads).
  uint64_t simulatedTicks = 0;
  double seconds = 0;  // wall time of the search
};

Route FindRoute(const SearchOptions& options);

}  // namespace route
