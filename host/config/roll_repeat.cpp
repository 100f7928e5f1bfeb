// The steady repeat of a held roll, shared by the window and the terminal host.
#include "host/config/roll_repeat.h"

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
  // The next roll a period after this one. Kept to the schedule while on time (within a
  // handheld tick, which input is stamped to anyway); after a stall (a busy desktop, a
  // debugger) the schedule starts again from the late roll, so the next one is neither
  // early nor part of a burst.
  nextMs_ = nowMs - nextMs_ < kOnTimeMs ? nextMs_ + kPeriodMs : nowMs + kPeriodMs;
  return true;
}
