// LcdRasterOp: the sixteen raster-operation codes over column-major 1-bit bitmaps, clipped to the
// destination (and to the source for codes that read it), a byte column at a time.
#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "platform/rim.h"

namespace {

// New pixel = bit (2*S + D) of the code, evaluated for eight pixels at once.
template <int32_t Code>
inline uint8_t Combine(uint8_t s, uint8_t d) {
  uint8_t r = 0;
  if constexpr ((Code & 1) != 0) r |= static_cast<uint8_t>(~s & ~d);
  if constexpr ((Code & 2) != 0) r |= static_cast<uint8_t>(~s & d);
  if constexpr ((Code & 4) != 0) r |= static_cast<uint8_t>(s & ~d);
  if constexpr ((Code & 8) != 0) r |= static_cast<uint8_t>(s & d);
  return r;
}

// A clipped operation: `columns` destination columns from dstX, destination rows [top, bottom),
// source row = destination row + rowDelta, source column = destination column + colDelta.
struct Span {
  const uint8_t* src;
  int32_t srcStride;
  uint8_t* dst;
  int32_t dstStride;
  int32_t dstX;
  int32_t columns;
  int32_t top;
  int32_t bottom;
  int32_t colDelta;
  int32_t rowDelta;
  int32_t srcBytes;  // bytes in a source column, for reads past the last one
};

// Source bits for destination byte `b` of a column: rows 8b + rowDelta ... + 7, realigned.
inline uint8_t SourceByte(const uint8_t* column, int32_t srcBytes, int32_t first, int32_t shift,
                          int32_t b) {
  const int32_t i = first + b;
  uint32_t lo = (i >= 0 && i < srcBytes) ? column[i] : 0u;
  if (shift == 0) return static_cast<uint8_t>(lo);
  uint32_t hi = (i + 1 >= 0 && i + 1 < srcBytes) ? column[i + 1] : 0u;
  return static_cast<uint8_t>((lo >> shift) | (hi << (8 - shift)));
}

template <int32_t Code>
void Apply(const Span& s) {
  constexpr bool kReadsSource = (Code & 3) != (Code >> 2);
  const int32_t firstByte = s.top / 8;
  const int32_t lastByte = (s.bottom - 1) / 8;
  const uint8_t firstMask = static_cast<uint8_t>(0xFFu << (s.top % 8));
  const uint8_t lastMask = static_cast<uint8_t>(0xFFu >> (7 - (s.bottom - 1) % 8));
  // Floor division: the source byte holding the row that lands on destination row 8 * byte.
  const int32_t shift = ((s.rowDelta % 8) + 8) % 8;
  const int32_t first = (s.rowDelta - shift) / 8;
  for (int32_t c = 0; c < s.columns; ++c) {
    uint8_t* d = s.dst + static_cast<int64_t>(s.dstX + c) * s.dstStride;
    const uint8_t* column = nullptr;
    if constexpr (kReadsSource) {
      column = s.src + static_cast<int64_t>(s.dstX + c + s.colDelta) * s.srcStride;
    }
    for (int32_t b = firstByte; b <= lastByte; ++b) {
      uint8_t mask = 0xFF;
      if (b == firstByte) mask &= firstMask;
      if (b == lastByte) mask &= lastMask;
      uint8_t sv = 0;
      if constexpr (kReadsSource) sv = SourceByte(column, s.srcBytes, first, shift, b);
      const uint8_t dv = d[b];
      d[b] = static_cast<uint8_t>((dv & ~mask) | (Combine<Code>(sv, dv) & mask));
    }
  }
}

using ApplyFunction = void (*)(const Span&);

template <int32_t... Codes>
constexpr auto MakeTable(std::integer_sequence<int32_t, Codes...>) {
  return std::array<ApplyFunction, sizeof...(Codes)>{&Apply<Codes>...};
}

}  // namespace

void LcdRasterOp(int32_t code, int32_t width, int32_t height, const Bitmap* source, int32_t sourceX,
                 int32_t sourceY, Bitmap* destination, int32_t destinationX, int32_t destinationY) {
  if (code < 0 || code > 15 || destination == nullptr || destination->Data() == nullptr) return;
  if (width <= 0 || height <= 0) return;
  const bool readsSource = (code & 3) != (code >> 2);
  if (readsSource && (source == nullptr || source->Data() == nullptr)) return;

  // Clip in 64 bits: callers may pass coordinates near the limits of int32_t.
  int64_t x0 = destinationX, y0 = destinationY;
  int64_t x1 = x0 + width, y1 = y0 + height;
  x0 = std::max<int64_t>(x0, 0);
  y0 = std::max<int64_t>(y0, 0);
  x1 = std::min<int64_t>(x1, destination->width);
  y1 = std::min<int64_t>(y1, destination->height);
  const int64_t colDelta = static_cast<int64_t>(sourceX) - destinationX;
  const int64_t rowDelta = static_cast<int64_t>(sourceY) - destinationY;
  if (readsSource) {
    // A pixel whose source lies outside the source bitmap stays as it is.
    x0 = std::max<int64_t>(x0, -colDelta);
    y0 = std::max<int64_t>(y0, -rowDelta);
    x1 = std::min<int64_t>(x1, source->width - colDelta);
    y1 = std::min<int64_t>(y1, source->height - rowDelta);
  }
  if (x0 >= x1 || y0 >= y1) return;

  Span span{};
  span.dst = destination->Data();
  span.dstStride = destination->BytesPerColumn();
  span.dstX = static_cast<int32_t>(x0);
  span.columns = static_cast<int32_t>(x1 - x0);
  span.top = static_cast<int32_t>(y0);
  span.bottom = static_cast<int32_t>(y1);
  if (readsSource) {
    span.src = source->Data();
    span.srcStride = source->BytesPerColumn();
    span.srcBytes = span.srcStride;
    span.colDelta = static_cast<int32_t>(colDelta);
    span.rowDelta = static_cast<int32_t>(rowDelta);
  }
  static constexpr auto kTable = MakeTable(std::make_integer_sequence<int32_t, 16>{});
  kTable[static_cast<size_t>(code)](span);
}
