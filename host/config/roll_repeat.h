// The steady repeat of a held roll: the first roll at once, then one every 50 ms for as long as
// the key (or d-pad button, or stick) stays down, whatever the desktop's own key repeat does.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/device/device.h"

class RollRepeat {
 public:
  static constexpr int64_t kPeriodMs = 50;
  static constexpr int64_t kOnTimeMs = 10;

  // A source went down. True (the roll to post now in *roll) unless it was already down: the
  // desktop's repeats of a held key are not new presses.
  bool Press(int32_t source, device::InputKind roll, int64_t nowMs, device::InputKind* out);
  // A source went up; the most recent source still down, if any, goes on repeating.
  void Release(int32_t source);
  void ReleaseAll() { held_.clear(); }
  // One roll due by `nowMs`, if any (call until false).
  bool Due(int64_t nowMs, device::InputKind* roll);
  // When the next roll is due; -1 when nothing is held.
  int64_t Deadline() const { return held_.empty() ? -1 : nextMs_; }

 private:
  struct Held {
    int32_t source;
    device::InputKind roll;
  };
  std::vector<Held> held_;  // in the order pressed
  int64_t nextMs_ = 0;
};
