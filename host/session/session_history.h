// The handheld's recent past as input logs: checkpoints (a log's start, or a quiet moment from
// which a fresh handheld is the same one) and every input since the first of them. Going back
// to a tick replays from the latest checkpoint at or before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/session/session_log.h"

class SessionHistory {
 public:
  // Begins with `log`: its start is the first checkpoint and its inputs follow it.
  void Start(const SessionLog& log);
  void Add(const SessionInput& input);
  // A quiet moment at `tick`: a fresh handheld with these databases, left to run to `tick`, is
  // the handheld as it was there, before the input numbered `firstInput` (see Inputs).
  void AddCheckpoint(int64_t tick, std::vector<device::DatabaseImage> databases, size_t firstInput);

  // The log that reproduces the handheld at `tick` (at least EarliestTick()): from the latest
  // checkpoint at or before it, with the inputs up to it.
  SessionLog At(int64_t tick) const;
  // After going back to `tick`: what came later did not happen.
  void Truncate(int64_t tick);
  int64_t EarliestTick() const;
  size_t Checkpoints() const { return checkpoints_.size(); }
  size_t Inputs() const { return inputs_.size(); }

 private:
  struct Checkpoint {
    int64_t tick = 0;
    bool startOnHome = false;
    int64_t powerOnTick = 0;  // the log's own start tick, for a checkpoint a log began with
    std::vector<device::DatabaseImage> databases;
    size_t firstInput = 0;
  };
  void Trim();

  device::DeviceType type_ = device::DeviceType::Large;
  std::vector<Checkpoint> checkpoints_;
  std::vector<SessionInput> inputs_;
};
