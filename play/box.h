// Box tests shared by the hero's and the walkers' rules: overlap and resting contact.
#pragma once

#include <cstdint>

#include "world/game_object.h"

namespace play {

// Two boxes overlap when they share at least one pixel; boxes that only touch do not.
inline bool Overlaps(int32_t x, int32_t y, int32_t w, int32_t h, const GameObject& o) {
  return x + w > o.x && x < o.x + o.width && y + h > o.y && y < o.y + o.height;
}

// Footing for a step: side by side strictly, but touching above or below counts, so a block
// against the hero's head holds him as well as one under his feet.
inline bool RestsAgainst(int32_t x, int32_t y, int32_t w, int32_t h, const GameObject& o) {
  return x + w > o.x && x < o.x + o.width && y + h >= o.y && y <= o.y + o.height;
}

}  // namespace play
