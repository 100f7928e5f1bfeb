// The vertical view offset that lets the 160-row world play on the 65-row display.
#pragma once

#include <cstdint>

// The offset for a frame. Device type 1: the hero's top on display row 17 until the view comes
// to rest with the level's ground top (`groundTop`) on display row 60. Type 3: 20 - heroY, at
// least 0. Any other type: `previous`.
int16_t ViewOffsetFor(uint8_t deviceType, int32_t heroY, int32_t groundTop, int16_t previous);
