// Checkpoints and inputs of the recent past, and the logs cut from them.
#include "host/session/session_history.h"

#include <algorithm>

namespace {

// Enough to go back well over an hour of play that keeps coming back to the title; the oldest
// checkpoints go first, with the inputs before the next one.
constexpr size_t kMaxCheckpoints = 256;

}  // namespace

void SessionHistory::Start(const SessionLog& log) {
  type_ = log.type;
  checkpoints_.clear();
  Checkpoint first;
  first.tick = log.startTick;
  first.powerOnTick = log.startTick;
  first.startOnHome = log.startOnHome;
  first.databases = log.databases;
  checkpoints_.push_back(std::move(first));
  inputs_ = log.inputs;
}

void SessionHistory::Add(const SessionInput& input) {
  inputs_.push_back(input);
}

void SessionHistory::AddCheckpoint(int64_t tick, std::vector<device::DatabaseImage> databases,
                                   size_t firstInput) {
  Checkpoint point;
  point.tick = tick;
  point.powerOnTick = tick;
  point.databases = std::move(databases);
  point.firstInput = std::min(firstInput, inputs_.size());
  checkpoints_.push_back(std::move(point));
  Trim();
}

void SessionHistory::Trim() {
  if (checkpoints_.size() <= kMaxCheckpoints) return;
  const size_t drop = checkpoints_.size() - kMaxCheckpoints;
  checkpoints_.erase(checkpoints_.begin(), checkpoints_.begin() + std::ptrdiff_t(drop));
  const size_t first = checkpoints_.front().firstInput;
  inputs_.erase(inputs_.begin(), inputs_.begin() + std::ptrdiff_t(first));
  for (Checkpoint& point : checkpoints_) point.firstInput -= first;
}

int64_t SessionHistory::EarliestTick() const {
  return checkpoints_.empty() ? 0 : checkpoints_.front().tick;
}

SessionLog SessionHistory::At(int64_t tick) const {
  SessionLog log;
  log.type = type_;
  log.tick = std::max(tick, EarliestTick());
  if (checkpoints_.empty()) return log;
  const Checkpoint* from = &checkpoints_.front();
  for (const Checkpoint& point : checkpoints_) {
    if (point.tick <= log.tick) from = &point;
  }
  log.startTick = from->powerOnTick;
  log.startOnHome = from->startOnHome;
  log.databases = from->databases;
  for (size_t i = from->firstInput; i < inputs_.size() && inputs_[i].tick <= log.tick; ++i) {
    log.inputs.push_back(inputs_[i]);
  }
  return log;
}

void SessionHistory::Truncate(int64_t tick) {
  while (checkpoints_.size() > 1 && checkpoints_.back().tick > tick) checkpoints_.pop_back();
  std::erase_if(inputs_, [tick](const SessionInput& input) { return input.tick > tick; });
  for (Checkpoint& point : checkpoints_)
    point.firstInput = std::min(point.firstInput, inputs_.size());
}
