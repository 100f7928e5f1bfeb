// The input display: what the player pressed lately, with the session time it reached the
// handheld, drawn as a strip of labels in the handheld's lettering that a host shows beside or
// under the picture and the headless host adds under its GIF and shots.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "platform/device/device.h"

// An input as the handheld received it: at session time `ms` (a tick's start).
struct InputMark {
  int64_t ms = 0;
  device::InputEvent event;
};

// An input stays on the strip this long of session time, drawn dark for its first game tick.
constexpr int64_t kInputShownMs = 2000;
constexpr int64_t kInputLitMs = 100;
constexpr int32_t kInputStripHeight = 11;  // a rule, a pixel of air, the font's 8 rows, one more

// "<" roll up, ">" roll down, "CLK" click, "HOME", "ESC", "BKSP", "SPC", or the character.
std::string InputLabel(const device::InputEvent& event);
// The inputs shown at session time `atMs`, newest first, runs of the same input as one label
// with a count ("> x3"); for a host drawing text itself. Inputs after `atMs` are not yet there,
// except those within `pendingMs` (an interactive host's press, which reaches the handheld at
// the next tick).
std::string InputStripText(const std::deque<InputMark>& marks, int64_t atMs, int64_t pendingMs = 0);
// The strip at `atMs`, `width` pixels wide (1 = ink): a rule along the top, the labels newest
// first from the left, the ones of the last game tick inverted, what does not fit cut.
device::DisplayImage InputStrip(const std::deque<InputMark>& marks, int64_t atMs, int32_t width,
                                int64_t pendingMs = 0);
// The first session time after `afterMs` at which the strip looks different; -1 when never.
int64_t NextInputStripChange(const std::deque<InputMark>& marks, int64_t afterMs);
// The picture with `strip` under it (as wide as the picture).
device::DisplayImage WithStripBelow(const device::DisplayImage& picture,
                                    const device::DisplayImage& strip);
