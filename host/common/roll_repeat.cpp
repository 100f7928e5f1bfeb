// The steady repeat of a held roll, shared by the window and the terminal host.
#include "host/common/roll_repeat.h"

#include <algorithm>

bool RollRepeat::Press(int32_t source, device::InputKind roll, int64_t nowMs,
                       device::InputKind* out) {
  for (const Held& held : held_) {
    if (held.source == source) return false;
  }
  held_.push_back({source, roll});
  nextMs_ = nowMs + kPeriodMs;
  *out = roll;
  return true;
}

void RollRepeat::Release(int32_t source) {
  held_.erase(std::remove_if(held_.begin(), held_.end(),
                             [source](const Held& held) { return held.source == source; }),
              held_.end());
}

bool RollRepeat::Due(int64_t nowMs, device::InputKind* roll) {
  if (held_.empty() || nowMs < nextMs_) return false;
  *roll = held_.back().roll;
  nextMs_ += kPeriodMs;
  // After a stall (a busy desktop, a debugger) go on from now rather than roll a burst.
  if (nextMs_ <= nowMs) nextMs_ = nowMs + kPeriodMs;
  return true;
}
