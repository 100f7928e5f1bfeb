// The two ways of holding a roll in a terminal: by press and release, or by press and repeats.
#include "host/terminal/held_rolls.h"

#include <algorithm>

namespace {
// Repeats that come later than the release wait by up to this much carry the hold on: a busy
// machine or a network can delay one, and a key pressed again takes longer than this.
constexpr int64_t kLateRepeatMs = 150;
// Gaps this short are repeats that came together (one read, a burst), not the interval.
constexpr int64_t kShortestIntervalMs = 5;
}  // namespace

bool HeldRolls::Key(int32_t key, device::InputKind roll, KeyPhase phase, bool reportsReleases,
                    int64_t nowMs, device::InputKind* out) {
  if (reportsReleases) {
    if (legacyKey_ != 0) EndLegacyHold();  // the protocol came on while a key was held
    if (phase == KeyPhase::Release) {
      repeat_.Release(key);
      return false;
    }
    // A repeat of a key whose press went missing starts it.
    return repeat_.Press(key, roll, nowMs, out);
  }
  if (!Walks(key)) {
    if (legacyKey_ != 0) EndLegacyHold();  // the terminal repeats only the last key pressed
    *out = roll;
    return true;
  }
  if (key == legacyKey_) {
    // The terminal's repeat: the key is still down (and rolls again if it had stopped).
    const int64_t gap = nowMs - lastArrivalMs_;
    if (repeats_ > 0 && gap >= kShortestIntervalMs) {
      intervalMs_ = std::clamp<int64_t>(repeats_ == 1 ? gap : (3 * intervalMs_ + gap) / 4, 10, 200);
    }
    ++repeats_;
    lastArrivalMs_ = nowMs;
    heldUntilMs_ = nowMs + ReleaseWaitMs();
    return false;
  }
  if (legacyKey_ != 0) EndLegacyHold();  // another key: the terminal repeats only the last one
  legacyKey_ = key;
  pressMs_ = nowMs;
  lastArrivalMs_ = nowMs;
  repeats_ = 0;
  heldUntilMs_ = nowMs + kFirstRepeatWaitMs;
  return repeat_.Press(key, roll, nowMs, out);
}

void HeldRolls::Leap(bool reportsReleases, int64_t nowMs) {
  // Only a walk the player has been holding: keys typed in one burst before the leap (a paste,
  // a script) are taps.
  if (reportsReleases || legacyKey_ == 0 || nowMs - pressMs_ < kHeldBeforeLeapMs) return;
  heldUntilMs_ = std::max(heldUntilMs_, nowMs + kLeapCarryMs);
}

void HeldRolls::EndLegacyHold() {
  repeat_.Release(legacyKey_);
  legacyKey_ = 0;
}

bool HeldRolls::Due(int64_t nowMs, device::InputKind* roll) {
  if (legacyKey_ != 0 && nowMs >= heldUntilMs_) {
    // The rolls that fell due while the key still counted as held; then none while it waits
    // for a late repeat, and the end of the hold.
    if (repeat_.Due(heldUntilMs_ - 1, roll)) return true;
    if (nowMs >= heldUntilMs_ + kLateRepeatMs) EndLegacyHold();
    return false;
  }
  return repeat_.Due(nowMs, roll);
}

int64_t HeldRolls::Deadline() const {
  if (legacyKey_ == 0) return repeat_.Deadline();
  const int64_t next = repeat_.Deadline();
  return next < heldUntilMs_ ? next : heldUntilMs_ + kLateRepeatMs;
}

void HeldRolls::ReleaseAll() {
  repeat_.ReleaseAll();
  legacyKey_ = 0;
}
