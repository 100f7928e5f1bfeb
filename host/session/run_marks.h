// A player's runs as the handheld marks them (a game started, a level done, the game finished
// or over), timed in the handheld's own time from the run's start, and how a run time is said.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/device/device.h"

// A mark as a session saw it made: when in session time, and how far into its run.
struct RunEvent {
  int64_t ms = 0;        // session time
  device::RunMarkAt at;  // as the device made it, in its time
  int64_t runMs = -1;    // handheld time since the run's start; -1: no start in its history
};

// The index of the latest Start among the first `count` marks, -1 when none.
int64_t LatestRunStart(const std::vector<device::RunMarkAt>& marks, size_t count);
// The run worth racing in a whole history: the one that finished first, or else the last one
// started. The index of its Start, -1 when the history starts none.
int64_t RaceRunStart(const std::vector<device::RunMarkAt>& marks);

// A run's marks from its start on: the times at which each level was done, it finished, or
// was over (-1: not reached), each in ms from its start.
struct RunSplits {
  int32_t startLevel = 0;
  int64_t levelDone[4] = {-1, -1, -1, -1};  // by level, 1 to 3
  int64_t finish = -1;
  int64_t over = -1;
  // Where the run ends: its finish, its game over, or else the last level it did (a run of one
  // level); -1 when none of them.
  int64_t EndMs() const;
  int32_t LastLevelDone() const;
};
// The splits of the marks from index `from` (a Start) up to the first end after it.
RunSplits SplitsFrom(const std::vector<device::RunMarkAt>& marks, size_t from);

// "23.45 s" below a minute, "1:23.45" above.
std::string RunTimeText(int64_t ms);
// "1-2", as the world screen names a level.
std::string LevelName(int32_t level);
