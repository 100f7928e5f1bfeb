// The handheld's known past as an input log: where it began (a log's start) and every input
// since. Going back to a tick cuts the log there; a restore replays it from its start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/session/session_log.h"

class SessionHistory {
 public:
  // Begins with `log`: its start and its inputs.
  void Start(SessionLog log);
  void Add(const SessionInput& input);

  // The log that reproduces the handheld at `tick` (at least EarliestTick()).
  SessionLog At(int64_t tick) const;
  // After going back to `tick`: what came later did not happen.
  void Truncate(int64_t tick);
  int64_t EarliestTick() const { return start_.startTick; }
  size_t Inputs() const { return start_.inputs.size(); }
  SessionInput Input(size_t index) const { return start_.inputs[index]; }
  // The log at `tick` (at least EarliestTick()) but for its inputs, which are AllInputs() up to it.
  SessionLog Heading(int64_t tick) const;
  // Every input since the start, held once.
  const InputList& AllInputs() const { return start_.inputs; }
  // The same as a copy another thread may read while this one goes on (InputList::Sealed).
  InputList SealedInputs() { return start_.inputs.Sealed(); }

 private:
  SessionLog start_;  // its tick unused: the inputs run on
};
