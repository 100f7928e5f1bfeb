// The inputs since the log's start, and the logs cut from them.
#include "host/session/session_history.h"

#include <algorithm>

void SessionHistory::Start(const SessionLog& log) {
  start_ = log;
  start_.picture = {};
}

void SessionHistory::Add(const SessionInput& input) {
  start_.inputs.push_back(input);
}

SessionLog SessionHistory::At(int64_t tick) const {
  SessionLog log;
  log.type = start_.type;
  log.startOnHome = start_.startOnHome;
  log.startTick = start_.startTick;
  log.databases = start_.databases;
  log.tick = std::max(tick, EarliestTick());
  for (const SessionInput& input : start_.inputs) {
    if (input.tick > log.tick) break;
    log.inputs.push_back(input);
  }
  return log;
}

void SessionHistory::Truncate(int64_t tick) {
  std::erase_if(start_.inputs, [tick](const SessionInput& input) { return input.tick > tick; });
}
