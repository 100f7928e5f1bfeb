// Where the window opens: the place a window manager gives back is the frame's, so the frame's
// top left is what is kept, and a kept place is moved onto a display that exists now.
#pragma once

#include <cstdint>
#include <vector>

struct PlaceRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// The decorations a window manager draws round the client area.
struct FrameBorders {
  int32_t top = 0;
  int32_t left = 0;
  int32_t bottom = 0;
  int32_t right = 0;
};

// Room for a title bar and borders before the window manager says what they are.
constexpr FrameBorders kAssumedBorders{32, 8, 8, 8};

// The frame's top left for a client area at (clientX, clientY).
inline PlaceRect FrameOf(int32_t clientX, int32_t clientY, int32_t width, int32_t height,
                         const FrameBorders& borders) {
  return {clientX - borders.left, clientY - borders.top, width + borders.left + borders.right,
          height + borders.top + borders.bottom};
}

// Where to put a frame kept at `frame` so that it is whole on one of `displays` (their usable
// areas): as kept when it already is; otherwise moved the least way onto the display it
// overlaps most, or onto the nearest when it overlaps none. A frame larger than the display
// keeps its top left on it. No displays: the frame as kept.
PlaceRect PlaceOnDisplays(const PlaceRect& frame, const std::vector<PlaceRect>& displays);
