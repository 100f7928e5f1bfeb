// Keeping a window's frame on a display that exists: the display it overlaps most, else the
// nearest, and the least move that puts the frame inside it.
#include "host/window/window_place.h"

#include <algorithm>
#include <limits>

namespace {

int64_t Overlap(const PlaceRect& a, const PlaceRect& b) {
  const int64_t w = int64_t(std::min(a.x + a.width, b.x + b.width)) - std::max(a.x, b.x);
  const int64_t h = int64_t(std::min(a.y + a.height, b.y + b.height)) - std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

// How far the frame's top left is from the display's area, squared (0 inside it).
int64_t Distance(const PlaceRect& frame, const PlaceRect& display) {
  const int64_t dx = std::max<int64_t>(
      {0, int64_t(display.x) - frame.x, int64_t(frame.x) - (display.x + display.width)});
  const int64_t dy = std::max<int64_t>(
      {0, int64_t(display.y) - frame.y, int64_t(frame.y) - (display.y + display.height)});
  return dx * dx + dy * dy;
}

int32_t Inside(int32_t at, int32_t length, int32_t start, int32_t room) {
  // The far edge first, then the near one wins: a frame too large keeps its top left on.
  at = std::min(at, start + room - length);
  return std::max(at, start);
}

}  // namespace

PlaceRect PlaceOnDisplays(const PlaceRect& frame, const std::vector<PlaceRect>& displays) {
  if (displays.empty()) return frame;
  const PlaceRect* best = nullptr;
  int64_t bestOverlap = 0;
  for (const PlaceRect& display : displays) {
    const int64_t overlap = Overlap(frame, display);
    if (overlap > bestOverlap) {
      best = &display;
      bestOverlap = overlap;
    }
  }
  if (best == nullptr) {
    int64_t nearest = std::numeric_limits<int64_t>::max();
    for (const PlaceRect& display : displays) {
      const int64_t distance = Distance(frame, display);
      if (distance < nearest) {
        best = &display;
        nearest = distance;
      }
    }
  }
  PlaceRect placed = frame;
  placed.x = Inside(frame.x, frame.width, best->x, best->width);
  placed.y = Inside(frame.y, frame.height, best->y, best->height);
  return placed;
}
