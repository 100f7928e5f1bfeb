// LcdRasterOp: the sixteen raster-operation codes over column-major 1-bit bitmaps, clipped to the
// destination (and to the source for codes that read it), a byte column at a time.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/rim.h"

namespace {

// New pixel = bit (2*S + D) of the code, evaluated for a byte or a word of pixels at once.
template <int32_t Code, typename T>
inline T Combine(T s, T d) {
  T r = 0;
  if constexpr ((Code & 1) != 0) r |= static_cast<T>(~s & ~d);
  if constexpr ((Code & 2) != 0) r |= static_cast<T>(~s & d);
  if constexpr ((Code & 4) != 0) r |= static_cast<T>(s & ~d);
  if constexpr ((Code & 8) != 0) r |= static_cast<T>(s & d);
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
  int64_t srcTotal;  // bytes of the whole source picture
  int64_t dstTotal;  // bytes of the whole destination picture
};

// One column's bytes [firstByte, lastByte]; `Shifted` when source rows do not start on a byte
// boundary relative to the destination. Every row of the clipped rectangle has its source, so
// the only source bytes that may lie outside the column are the one below the first
// destination byte (`loValid` false) and the one after the last (`hiValid` false); both are
// the same for every column, so the caller works them out once.
template <int32_t Code, bool Shifted>
inline void Column(uint8_t* d, const uint8_t* column, int32_t first, int32_t shift,
                   int32_t firstByte, int32_t lastByte, uint8_t firstMask, uint8_t lastMask,
                   bool loValid, bool hiValid) {
  constexpr bool kReadsSource = (Code & 3) != (Code >> 2);
  auto fetch = [&](int32_t b, bool lo, bool hi) -> uint8_t {
    if constexpr (!kReadsSource) {
      return 0;
    } else {
      const uint8_t* p = column + first + b;
      const uint32_t l = lo ? p[0] : 0u;
      if constexpr (!Shifted) {
        return static_cast<uint8_t>(l);
      } else {
        const uint32_t h = hi ? p[1] : 0u;
        return static_cast<uint8_t>((l >> shift) | (h << (8 - shift)));
      }
    }
  };
  auto put = [&](int32_t b, uint8_t sv, uint8_t mask) {
    const uint8_t dv = d[b];
    if constexpr ((Code & 3) == 2) {
      // A white source pixel keeps D (the mask and image passes): clearing the source outside
      // the rectangle is the whole of the masking.
      d[b] = Combine<Code, uint8_t>(static_cast<uint8_t>(sv & mask), dv);
    } else {
      d[b] = static_cast<uint8_t>((dv & ~mask) | (Combine<Code, uint8_t>(sv, dv) & mask));
    }
  };
  if (firstByte == lastByte) {
    put(firstByte, fetch(firstByte, loValid, hiValid), static_cast<uint8_t>(firstMask & lastMask));
    return;
  }
  put(firstByte, fetch(firstByte, loValid, true), firstMask);
  // The inner bytes of a copy, a clear or a fill are one library call (a whole frame's run is
  // thousands of bytes, and a sanitizer checks the call once rather than each byte).
  // A copy within one picture whose runs overlap keeps the byte loop's order.
  const int32_t inner = lastByte - firstByte - 1;
  uint8_t* to = d + firstByte + 1;
  bool done = false;
  if constexpr (Code == 12 && !Shifted) {
    const uint8_t* from = column + first + firstByte + 1;
    const auto a = reinterpret_cast<uintptr_t>(from), b = reinterpret_cast<uintptr_t>(to);
    if (inner > 0 &&
        (a + static_cast<uintptr_t>(inner) <= b || b + static_cast<uintptr_t>(inner) <= a)) {
      std::memcpy(to, from, static_cast<size_t>(inner));
      done = true;
    }
  } else if constexpr (Code == 0 || Code == 15) {
    if (inner > 0) std::memset(to, Code == 0 ? 0 : 0xFF, static_cast<size_t>(inner));
    done = true;
  }
  if (!done) {
    for (int32_t b = firstByte + 1; b < lastByte; ++b)
      d[b] = Combine<Code, uint8_t>(fetch(b, true, true), d[b]);
  }
  put(lastByte, fetch(lastByte, true, hiValid), lastMask);
}

template <int32_t Code, bool Shifted>
void Apply(const Span& s) {
  constexpr bool kReadsSource = (Code & 3) != (Code >> 2);
  int32_t firstByte = s.top / 8;
  int32_t lastByte = (s.bottom - 1) / 8;
  const uint8_t firstMask = static_cast<uint8_t>(0xFFu << (s.top % 8));
  const uint8_t lastMask = static_cast<uint8_t>(0xFFu >> (7 - (s.bottom - 1) % 8));
  // Floor division: the source byte holding the row that lands on destination row 8 * byte.
  const int32_t shift = ((s.rowDelta % 8) + 8) % 8;
  const int32_t first = (s.rowDelta - shift) / 8;
  uint8_t* dst = s.dst + static_cast<int64_t>(s.dstX) * s.dstStride;
  const uint8_t* src = nullptr;
  if constexpr (kReadsSource) src = s.src + static_cast<int64_t>(s.dstX + s.colDelta) * s.srcStride;
  int32_t columns = s.columns;
  // Whole columns laid end to end (a clear, a full-frame copy): one long run.
  const bool whole = s.top == 0 && s.bottom == s.dstStride * 8 &&
                     (!kReadsSource || (!Shifted && first == 0 && s.srcStride == s.dstStride));
  if (whole) {
    lastByte = s.dstStride * columns - 1;
    columns = 1;
  }
  const int32_t srcBytes = whole ? lastByte + 1 : s.srcBytes;
  const bool loValid = first + firstByte >= 0;
  const bool hiValid = first + lastByte + 1 < srcBytes;
  int32_t c = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Sprite-sized spans: each column as one 8-byte window, read and written whole. The bytes
    // beyond the span are written back as they were read; windows stay inside both pictures.
    if (!whole && lastByte - firstByte < 7) {
      const int32_t lo = s.top - 8 * firstByte;
      const int32_t hi = s.bottom - 8 * firstByte;
      const uint64_t mask = ((uint64_t{1} << hi) - 1) & ~((uint64_t{1} << lo) - 1);
      const int32_t base = first + firstByte + (loValid ? 0 : 1);
      const int64_t dstOffset = static_cast<int64_t>(s.dstX) * s.dstStride + firstByte;
      int64_t wide =
          s.dstTotal - 8 - dstOffset < 0 ? 0 : (s.dstTotal - 8 - dstOffset) / s.dstStride + 1;
      int64_t srcOffset = 0;
      if constexpr (kReadsSource) {
        srcOffset = static_cast<int64_t>(s.dstX + s.colDelta) * s.srcStride + base;
        const int64_t room = s.srcTotal - 8 - srcOffset;
        wide = std::min<int64_t>(wide, room < 0 ? 0 : room / s.srcStride + 1);
      }
      wide = std::min<int64_t>(wide, columns);
      uint8_t* dp = s.dst + dstOffset;
      const uint8_t* sp = kReadsSource ? s.src + srcOffset : nullptr;
      for (; c < wide; ++c) {
        uint64_t dv;
        std::memcpy(&dv, dp, 8);
        uint64_t sv = 0;
        if constexpr (kReadsSource) {
          uint64_t raw;
          std::memcpy(&raw, sp, 8);
          sv = loValid ? raw >> shift : raw << (8 - shift);
          sp += s.srcStride;
        }
        uint64_t result;
        if constexpr ((Code & 3) == 2) {
          result = Combine<Code, uint64_t>(sv & mask, dv);
        } else {
          result = (dv & ~mask) | (Combine<Code, uint64_t>(sv, dv) & mask);
        }
        std::memcpy(dp, &result, 8);
        dp += s.dstStride;
      }
      dst += c * static_cast<int64_t>(s.dstStride);
      if constexpr (kReadsSource) src += c * static_cast<int64_t>(s.srcStride);
    }
  }
  for (; c < columns; ++c) {
    Column<Code, Shifted>(dst, src, first, shift, firstByte, lastByte, firstMask, lastMask, loValid,
                          hiValid);
    dst += s.dstStride;
    if constexpr (kReadsSource) src += s.srcStride;
  }
}

using ApplyFunction = void (*)(const Span&);

template <int32_t... Codes>
constexpr auto MakeTable(std::integer_sequence<int32_t, Codes...>) {
  return std::array<std::array<ApplyFunction, 2>, sizeof...(Codes)>{
      {{&Apply<Codes, false>, &Apply<Codes, true>}...}};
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
  span.dstTotal = destination->ByteSize();
  span.dstX = static_cast<int32_t>(x0);
  span.columns = static_cast<int32_t>(x1 - x0);
  span.top = static_cast<int32_t>(y0);
  span.bottom = static_cast<int32_t>(y1);
  if (readsSource) {
    span.src = source->Data();
    span.srcStride = source->BytesPerColumn();
    span.srcBytes = span.srcStride;
    span.srcTotal = source->ByteSize();
    span.colDelta = static_cast<int32_t>(colDelta);
    span.rowDelta = static_cast<int32_t>(rowDelta);
  }
  static constexpr auto kTable = MakeTable(std::make_integer_sequence<int32_t, 16>{});
  const bool shifted = readsSource && (span.rowDelta % 8) != 0;
  kTable[static_cast<size_t>(code)][shifted ? 1 : 0](span);
}
