// Held arrow keys in a terminal, as steady rolls every 50 ms like the window's (RollRepeat).
// Where the terminal reports releases (the progressive keyboard protocol), a key rolls from its
// press to its release. Elsewhere a key arrives once, then, after the terminal's autorepeat
// delay (a quarter to two thirds of a second), again and again. There Right and Left, the
// walking keys, roll on by themselves for a quarter of a second after the first press, go on
// with the terminal's own repeats, and count as released once the repeats stop for a little
// longer than their interval. A tap cannot be told from the start of a hold, so this is a
// trade-off: a tap walks two or three steps, and a hold walks on without a stall where the
// autorepeat delay is short, with a short hesitation after those steps where it is longer
// (xterm's 660 ms). A leap stops the terminal's repeats of the key still held, so a walk goes
// on through the leap. Up and Down, the keys for menus, where a tap must move one item, roll
// once each time the terminal sends them.
#pragma once

#include <algorithm>
#include <cstdint>

#include "host/config/roll_repeat.h"
#include "host/terminal/key_decoder.h"
#include "platform/device/device.h"

class HeldRolls {
 public:
  // How long a first press of a walking key rolls without the terminal's repeats: a tap walks
  // no more than this, and autorepeat delays up to this (and a late margin) walk on unbroken.
  static constexpr int64_t kFirstRepeatWaitMs = 250;
  // How long a walk goes on by itself after a leap: a leap from the ground back to it (nine
  // ticks up, nine down).
  static constexpr int64_t kLeapCarryMs = 1800;
  // How long before a leap a walking key must have gone down to count as held into it.
  static constexpr int64_t kHeldBeforeLeapMs = 100;
  // The terminal's repeat interval until its repeats have shown it.
  static constexpr int64_t kAssumedIntervalMs = 50;

  // An arrow key's event (TerminalKey::heldKey, its roll and phase) at `nowMs`; true with the
  // roll to post now in *out. `reportsReleases` says which of the two ways above applies.
  bool Key(int32_t key, device::InputKind roll, KeyPhase phase, bool reportsReleases, int64_t nowMs,
           device::InputKind* out);
  // A leap (a click or the space bar) at `nowMs`. Without releases the terminal stops repeating
  // a walking key held across it, so a walk goes on by itself for the leap's length.
  void Leap(bool reportsReleases, int64_t nowMs);
  // One roll due by `nowMs`, if any (call until false); ends a hold whose repeats stopped.
  bool Due(int64_t nowMs, device::InputKind* roll);
  // When Due has something to do next; -1 when nothing is held.
  int64_t Deadline() const;
  // Nothing is held any more (the focus went, the host froze or suspended).
  void ReleaseAll();

  // The keys that roll on by themselves without releases: Right and Left.
  static bool Walks(int32_t key) { return key == 'C' || key == 'D'; }
  // The terminal's repeat interval as measured so far.
  int64_t IntervalMs() const { return intervalMs_; }

 private:
  // How long after the last of the terminal's repeats the key still counts as held.
  int64_t ReleaseWaitMs() const { return intervalMs_ + std::max<int64_t>(intervalMs_ / 2, 15); }
  void EndLegacyHold();

  RollRepeat repeat_;
  // Without releases: the walking key held (0 none), until when it rolls, and its repeats so
  // far. After that it only waits a little for a late repeat, which carries the hold on with
  // the rolls' spacing kept, before it is released.
  int32_t legacyKey_ = 0;
  int64_t heldUntilMs_ = 0;
  int64_t pressMs_ = 0;
  int64_t lastArrivalMs_ = 0;
  int32_t repeats_ = 0;
  int64_t intervalMs_ = kAssumedIntervalMs;
};
