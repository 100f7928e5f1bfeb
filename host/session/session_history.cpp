// The inputs since the log's start, and the logs cut from them.
#include "host/session/session_history.h"

#include <algorithm>

void SessionHistory::Start(SessionLog log) {
  start_ = std::move(log);
  // Heading copies no picture, so keeping this one would only hold memory.
  start_.picture = {};
}

void SessionHistory::Add(const SessionInput& input) {
  start_.inputs.push_back(input);
}

SessionLog SessionHistory::Heading(int64_t tick) const {
  SessionLog log;
  log.type = start_.type;
  log.startOnHome = start_.startOnHome;
  log.startTick = start_.startTick;
  log.databases = start_.databases;
  log.tick = std::max(tick, EarliestTick());
  return log;
}

SessionLog SessionHistory::At(int64_t tick) const {
  SessionLog log = Heading(tick);
  log.inputs = start_.inputs;
  // Inputs at the tick itself stay: of ticks 5, 8 and 12, At(8) keeps 5 and 8.
  log.inputs.CutAfter(log.tick);
  return log;
}

void SessionHistory::Truncate(int64_t tick) {
  // Were later inputs left in, push_back would raise the next one added to the last one's tick.
  start_.inputs.CutAfter(tick);
}
