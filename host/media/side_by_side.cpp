// Two pictures side by side with a rule between.
#include "host/media/side_by_side.h"

#include <algorithm>

// Copies the black pixels of both pictures into a white one, top edges level, and draws the rule
// down the middle of the gap.
device::DisplayImage SideBySide(const device::DisplayImage& left,
                                const device::DisplayImage& right) {
  device::DisplayImage both;
  both.width = left.width + kSideBySideGap + right.width;
  both.height = std::max(left.height, right.height);
  both.pixels.assign(size_t(both.width) * size_t(ColumnBytes(both.height)), 0);
  auto copy = [&](const device::DisplayImage& from, int32_t atX) {
    for (int32_t x = 0; x < from.width; ++x)
      for (int32_t y = 0; y < from.height; ++y)
        if (from.Pixel(x, y)) SetColumnPixel(both.pixels.data(), both.height, atX + x, y, true);
  };
  copy(left, 0);
  // With a left picture 100 wide, 5 / 2 puts the rule in column 102 and the right picture starts
  // at 105.
  for (int32_t y = 0; y < both.height; ++y)
    SetColumnPixel(both.pixels.data(), both.height, left.width + kSideBySideGap / 2, y, true);
  copy(right, left.width + kSideBySideGap);
  return both;
}
