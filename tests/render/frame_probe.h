// A 160 x 160 frame for drawing tests, with pixel access and comparisons against pictures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/rim.h"
#include "render/picture.h"

struct FrameProbe {
  uint8_t pixels[3200] = {};
  Bitmap frame;

  explicit FrameProbe(bool black = false) : frame(160, 160, pixels) {
    std::memset(pixels, black ? 0xFF : 0x00, sizeof pixels);
  }
  FrameProbe(const FrameProbe&) = delete;
  FrameProbe& operator=(const FrameProbe&) = delete;

  static bool Inside(int32_t x, int32_t y) { return x >= 0 && y >= 0 && x < 160 && y < 160; }
  bool Pixel(int32_t x, int32_t y) const { return ColumnPixel(pixels, 160, x, y); }
  void Set(int32_t x, int32_t y) { SetColumnPixel(pixels, 160, x, y, true); }
  bool Same(const FrameProbe& other) const {
    return std::memcmp(pixels, other.pixels, sizeof pixels) == 0;
  }

  // Where the frame shows something other than `expected` (pixel x, y of the picture) over
  // the picture's rectangle placed at (left, top), as "x,y" of the first mismatch; empty when
  // every pixel of the rectangle that lies on the frame matches.
  template <typename Expected>
  std::string Mismatch(int32_t left, int32_t top, int32_t width, int32_t height,
                       Expected expected) const {
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        if (!Inside(left + x, top + y)) continue;
        if (Pixel(left + x, top + y) != expected(x, y)) {
          return std::to_string(x) + "," + std::to_string(y);
        }
      }
    }
    return {};
  }
  // The picture copied opaquely at (left, top).
  template <int32_t W, int32_t H>
  std::string Shows(const Picture<W, H>& picture, int32_t left, int32_t top) const {
    return Mismatch(left, top, W, H, [&](int32_t x, int32_t y) { return picture.Pixel(x, y); });
  }
  // The masked picture over a background of `background`.
  template <int32_t W, int32_t H>
  std::string ShowsMasked(const Picture<W, H>& mask, const Picture<W, H>& image, int32_t left,
                          int32_t top, bool background) const {
    return Mismatch(left, top, W, H, [&](int32_t x, int32_t y) {
      return mask.Pixel(x, y) ? image.Pixel(x, y) : background;
    });
  }
  // Every pixel of the rectangle the given colour.
  std::string IsAll(int32_t left, int32_t top, int32_t width, int32_t height, bool black) const {
    return Mismatch(left, top, width, height, [&](int32_t, int32_t) { return black; });
  }
};
