// Two screens in one picture: a race's, the player's on the left and the ghost's on the right,
// with a rule between them, for the headless host's shots and GIFs.
#pragma once

#include "platform/device/device.h"

// The gap between the two: white, a black rule, white.
inline constexpr int32_t kSideBySideGap = 5;

// `left` and `right` side by side, as high as the higher one, white where either is lower.
device::DisplayImage SideBySide(const device::DisplayImage& left,
                                const device::DisplayImage& right);
