// The vertical view offset that lets the 160-row world play on the 65-row display.
#pragma once

#include <cstdint>

// The offset for a frame: 17 - heroY (at most -78 down) on device type 1, 20 - heroY (at least 0)
// on type 3, `previous` on any other type.
int16_t ViewOffsetFor(uint8_t deviceType, int32_t heroY, int16_t previous);
