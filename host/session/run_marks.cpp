// Run marks: the run a history stands in, a run's splits, and how times are said.
#include "host/session/run_marks.h"

#include <algorithm>
#include <cstdio>

// Finds a run in a device's list of marks and measures it. RaceRunStart picks a Start through
// LatestRunStart, its index goes to SplitsFrom, and the RunSplits methods then tell where that run
// ended. Marks carry device time, and SplitsFrom turns them into times from the Start. Since 0 is
// a valid index and time, -1 means none.
int64_t LatestRunStart(const std::vector<device::RunMarkAt>& marks, size_t count) {
  for (size_t i = std::min(count, marks.size()); i-- > 0;) {
    if (marks[i].mark == RunMark::Start) return int64_t(i);
  }
  return -1;
}

// Searching back from the first Finish skips runs given up before it: Start, Over, Start, Finish,
// Start gives index 2.
int64_t RaceRunStart(const std::vector<device::RunMarkAt>& marks) {
  for (size_t i = 0; i < marks.size(); ++i) {
    if (marks[i].mark == RunMark::Finish) return LatestRunStart(marks, i);
  }
  return LatestRunStart(marks, marks.size());
}

RunSplits SplitsFrom(const std::vector<device::RunMarkAt>& marks, size_t from) {
  RunSplits splits;
  // A -1 from RaceRunStart, converted to size_t, is huge and ends here too, with empty splits.
  if (from >= marks.size()) return splits;
  const int64_t start = marks[from].ms;
  splits.startLevel = marks[from].level;
  for (size_t i = from + 1; i < marks.size(); ++i) {
    const device::RunMarkAt& e = marks[i];
    const int64_t at = e.ms - start;
    if (e.mark == RunMark::Start) break;
    if (e.mark == RunMark::LevelDone && e.level >= 1 && e.level <= 3) {
      // The first mark for a level counts; a repeated one does not move its split.
      if (splits.levelDone[e.level] < 0) splits.levelDone[e.level] = at;
    } else if (e.mark == RunMark::Finish) {
      splits.finish = at;
      break;
    } else if (e.mark == RunMark::Over) {
      splits.over = at;
      break;
    }
  }
  return splits;
}

int32_t RunSplits::LastLevelDone() const {
  for (int32_t level = 3; level >= 1; --level)
    if (levelDone[level] >= 0) return level;
  return 0;
}

int64_t RunSplits::EndMs() const {
  if (finish >= 0) return finish;
  if (over >= 0) return over;
  const int32_t level = LastLevelDone();
  return level > 0 ? levelDone[level] : -1;
}

std::string RunTimeText(int64_t ms) {
  // Cut, not rounded: 59999 ms is "59.99 s" and 60000 ms is "1:00.00". A negative time shows as
  // zero.
  const int64_t hundredths = (ms < 0 ? 0 : ms) / 10;
  char text[32];
  if (hundredths < 6000) {
    std::snprintf(text, sizeof text, "%lld.%02lld s", static_cast<long long>(hundredths / 100),
                  static_cast<long long>(hundredths % 100));
  } else {
    std::snprintf(
        text, sizeof text, "%lld:%02lld.%02lld", static_cast<long long>(hundredths / 6000),
        static_cast<long long>(hundredths / 100 % 60), static_cast<long long>(hundredths % 100));
  }
  return text;
}

std::string LevelName(int32_t level) {
  return "1-" + std::to_string(level);
}
