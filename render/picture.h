// Pictures as text: rows of '#' (black) and '.' (white) turned at compile time into the
// column-major one-bit bytes of a Bitmap, plus the checks the catalogue asserts on them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/column_pixels.h"
#include "platform/rim.h"

template <int32_t W, int32_t H>
struct Picture {
  static constexpr int32_t kWidth = W;
  static constexpr int32_t kHeight = H;
  static constexpr int32_t kBytesPerColumn = ColumnBytes(H);
  static constexpr int32_t kByteSize = W * kBytesPerColumn;

  std::array<uint8_t, static_cast<size_t>(kByteSize)> bytes{};

  constexpr bool Pixel(int32_t x, int32_t y) const { return ColumnPixel(bytes.data(), H, x, y); }
  constexpr void Set(int32_t x, int32_t y, bool black) {
    SetColumnPixel(bytes.data(), H, x, y, black);
  }
  constexpr bool operator==(const Picture&) const = default;
};

namespace picture_detail {
// Not constexpr: reaching one of these while a picture is converted stops the compilation, and
// the name in the error says what is wrong with the art.
inline void PictureRowHasWrongLength() {}
inline void PictureHasCharacterOtherThanHashOrDot() {}
}  // namespace picture_detail

// Converts H rows of exactly W characters each. A missing or extra row fails the static_assert;
// a row of another length or any character but '#' and '.' makes the conversion fail to compile
// with the name of what is wrong (a function argument cannot be static_asserted on).
template <int32_t W, int32_t H, size_t N>
consteval Picture<W, H> MakePicture(const char* const (&rows)[N]) {
  static_assert(N == static_cast<size_t>(H), "a picture has as many rows as its height");
  Picture<W, H> p;
  for (int32_t y = 0; y < H; ++y) {
    const char* row = rows[y];
    int32_t length = 0;
    while (row[length] != '\0') ++length;
    if (length != W) picture_detail::PictureRowHasWrongLength();
    for (int32_t x = 0; x < W; ++x) {
      if (row[x] == '#') {
        p.Set(x, y, true);
      } else if (row[x] != '.') {
        picture_detail::PictureHasCharacterOtherThanHashOrDot();
      }
    }
  }
  return p;
}

// True when every black pixel of `image` is black in `mask` too.
template <int32_t W, int32_t H>
constexpr bool Covers(const Picture<W, H>& mask, const Picture<W, H>& image) {
  for (size_t i = 0; i < image.bytes.size(); ++i) {
    if ((image.bytes[i] & ~mask.bytes[i]) != 0) return false;
  }
  return true;
}

// The image with every white pixel that cannot reach the picture's edge through white pixels
// (four-way) filled black: the outline and everything it encloses.
template <int32_t W, int32_t H>
constexpr Picture<W, H> Silhouette(const Picture<W, H>& image) {
  Picture<W, H> outside;  // black here = white pixel connected to the edge
  bool grew = true;
  while (grew) {
    grew = false;
    for (int32_t y = 0; y < H; ++y) {
      for (int32_t x = 0; x < W; ++x) {
        if (image.Pixel(x, y) || outside.Pixel(x, y)) continue;
        const bool edge = x == 0 || y == 0 || x == W - 1 || y == H - 1;
        if (edge || outside.Pixel(x - 1, y) || outside.Pixel(x + 1, y) || outside.Pixel(x, y - 1) ||
            outside.Pixel(x, y + 1)) {
          outside.Set(x, y, true);
          grew = true;
        }
      }
    }
  }
  Picture<W, H> s;
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) s.Set(x, y, !outside.Pixel(x, y));
  }
  return s;
}

// The picture with every pixel next to a black one (diagonals included) made black too, within
// its bounds: a one-pixel margin round everything drawn.
template <int32_t W, int32_t H>
constexpr Picture<W, H> Grown(const Picture<W, H>& p) {
  Picture<W, H> g;
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      bool black = false;
      for (int32_t j = y - 1; j <= y + 1; ++j) {
        for (int32_t i = x - 1; i <= x + 1; ++i) {
          if (i >= 0 && j >= 0 && i < W && j < H && p.Pixel(i, j)) black = true;
        }
      }
      g.Set(x, y, black);
    }
  }
  return g;
}

// Every pixel black.
template <int32_t W, int32_t H>
constexpr Picture<W, H> Solid() {
  Picture<W, H> p;
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) p.Set(x, y, true);
  }
  return p;
}

// The W x H part of `p` whose top-left corner is (X, Y).
template <int32_t X, int32_t Y, int32_t W, int32_t H, int32_t PW, int32_t PH>
constexpr Picture<W, H> Crop(const Picture<PW, PH>& p) {
  static_assert(X >= 0 && Y >= 0 && X + W <= PW && Y + H <= PH);
  Picture<W, H> c;
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) c.Set(x, y, p.Pixel(X + x, Y + y));
  }
  return c;
}

// `top` with `bottom` right under it.
template <int32_t W, int32_t H1, int32_t H2>
constexpr Picture<W, H1 + H2> Stack(const Picture<W, H1>& top, const Picture<W, H2>& bottom) {
  Picture<W, H1 + H2> s;
  for (int32_t x = 0; x < W; ++x) {
    for (int32_t y = 0; y < H1; ++y) s.Set(x, y, top.Pixel(x, y));
    for (int32_t y = 0; y < H2; ++y) s.Set(x, H1 + y, bottom.Pixel(x, y));
  }
  return s;
}

// Left and right swapped.
template <int32_t W, int32_t H>
constexpr Picture<W, H> Mirror(const Picture<W, H>& p) {
  Picture<W, H> m;
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) m.Set(x, y, p.Pixel(W - 1 - x, y));
  }
  return m;
}

// The descriptor of a constant picture: it describes the picture's own bytes and, being a
// constant itself, is in place before any code runs, static initialisers included.
template <const auto& P>
inline constexpr Bitmap kPictureBitmap{static_cast<uint16_t>(P.kWidth),
                                       static_cast<uint16_t>(P.kHeight), P.bytes.data()};

template <const auto& P>
constexpr const Bitmap* BitmapOf() {
  return &kPictureBitmap<P>;
}
