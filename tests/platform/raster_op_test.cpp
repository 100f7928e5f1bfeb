// LcdRasterOp and the Bitmap layout: the code rule, clipping, and byte positions of pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "platform/rim.h"

namespace {

// A picture whose pixels fill one exactly sized heap block: any access past them is a sanitizer
// error.
struct Picture {
  std::unique_ptr<uint8_t[]> block;
  Bitmap bitmap;
  std::span<uint8_t> pixels;
  Picture(int32_t w, int32_t h)
      : block(new uint8_t[static_cast<size_t>(ColumnBytes(h) * w)]()),
        bitmap(static_cast<uint16_t>(w), static_cast<uint16_t>(h), block.get()),
        pixels(block.get(), static_cast<size_t>(bitmap.ByteSize())) {}
  Picture(const Picture&) = delete;
  std::vector<uint8_t> Bytes() const { return {pixels.begin(), pixels.end()}; }
  bool Get(int32_t x, int32_t y) const { return ColumnPixel(pixels.data(), bitmap.height, x, y); }
  void Set(int32_t x, int32_t y, bool v) { SetColumnPixel(pixels.data(), bitmap.height, x, y, v); }
};

// The rule pixel by pixel, as slowly and plainly as possible.
void ReferenceOp(int32_t code, int32_t w, int32_t h, const Picture* src, int32_t sx, int32_t sy,
                 Picture& dst, int32_t dx, int32_t dy) {
  const bool readsSource = (code & 3) != (code >> 2);
  for (int32_t i = 0; i < w; ++i) {
    for (int32_t j = 0; j < h; ++j) {
      const int32_t x = dx + i, y = dy + j;
      if (x < 0 || y < 0 || x >= dst.bitmap.width || y >= dst.bitmap.height) continue;
      bool s = false;
      if (readsSource) {
        const int32_t px = sx + i, py = sy + j;
        if (px < 0 || py < 0 || px >= src->bitmap.width || py >= src->bitmap.height) continue;
        s = src->Get(px, py);
      }
      const bool d = dst.Get(x, y);
      dst.Set(x, y, (code >> (2 * s + d)) & 1);
    }
  }
}

TEST(RasterOp, EveryCodeFollowsTheRuleForAllFourPixelPairs) {
  // Source rows 5..8 land on destination rows 3..6, which then hold the pairs (S,D) = (0,0),
  // (0,1), (1,0), (1,1): a shifted source across a byte edge.
  for (int32_t code = 0; code < 16; ++code) {
    Picture src(1, 12), dst(1, 12);
    src.Set(0, 7, true);
    src.Set(0, 8, true);
    dst.Set(0, 4, true);
    dst.Set(0, 6, true);
    LcdRasterOp(code, 1, 4, &src.bitmap, 0, 5, &dst.bitmap, 0, 3);
    const bool expectedRows[4][2] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (int32_t pair = 0; pair < 4; ++pair) {
      const bool s = expectedRows[pair][0], d = expectedRows[pair][1];
      EXPECT_EQ(dst.Get(0, 3 + pair), ((code >> (2 * s + d)) & 1) != 0)
          << "code " << code << " S " << s << " D " << d;
    }
    EXPECT_FALSE(dst.Get(0, 2)) << "row above the rectangle changed, code " << code;
    EXPECT_FALSE(dst.Get(0, 7)) << "row below the rectangle changed, code " << code;
  }
}

TEST(RasterOp, MatchesThePixelRuleOnRandomRectanglesAndCoordinates) {
  std::mt19937 random(12345);
  auto pick = [&](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(random);
  };
  for (int32_t round = 0; round < 3000; ++round) {
    const int32_t code = pick(0, 15);
    // Small pictures mostly, sometimes frame-sized ones, so both short and long columns occur.
    const int32_t limit = round % 4 == 0 ? 160 : 24;
    Picture src(pick(1, limit), pick(1, limit));
    Picture dst(pick(1, limit), pick(1, limit));
    for (auto& b : src.pixels) b = static_cast<uint8_t>(pick(0, 255));
    for (auto& b : dst.pixels) b = static_cast<uint8_t>(pick(0, 255));
    Picture expected(dst.bitmap.width, dst.bitmap.height);
    std::copy(dst.pixels.begin(), dst.pixels.end(), expected.pixels.begin());
    const int32_t w = pick(0, limit + 16), h = pick(0, limit + 16);
    const int32_t sx = pick(-10, limit), sy = pick(-10, limit);
    const int32_t dx = pick(-limit, limit), dy = pick(-limit, limit);
    ReferenceOp(code, w, h, &src, sx, sy, expected, dx, dy);
    LcdRasterOp(code, w, h, &src.bitmap, sx, sy, &dst.bitmap, dx, dy);
    ASSERT_EQ(dst.Bytes(), expected.Bytes())
        << "code " << code << " " << w << "x" << h << " from (" << sx << "," << sy << ") to (" << dx
        << "," << dy << ") src " << src.bitmap.width << "x" << src.bitmap.height << " dst "
        << dst.bitmap.width << "x" << dst.bitmap.height;
  }
}

TEST(RasterOp, ClipsAtEveryEdgeAndIgnoresEmptyOrInvalidCalls) {
  struct Case {
    const char* name;
    int32_t w, h, dx, dy;
    int32_t blackCount;  // pixels of the 20 x 20 destination that turn black
  };
  const Case cases[] = {
      {"inside", 4, 3, 2, 2, 12},
      {"negative x", 5, 2, -3, 0, 4},
      {"negative y", 2, 5, 0, -3, 4},
      {"past right and bottom", 10, 10, 15, 17, 15},
      {"larger than the destination", 100, 100, -40, -40, 400},
      {"zero width", 0, 5, 1, 1, 0},
      {"zero height", 5, 0, 1, 1, 0},
      {"negative size", -5, 5, 1, 1, 0},
      {"entirely left", 5, 5, -5, 0, 0},
      {"entirely below", 5, 5, 0, 20, 0},
      {"far out", 5, 5, 2147483600, -2147483600, 0},
  };
  for (const Case& c : cases) {
    Picture dst(20, 20);
    LcdRasterOp(kRopBlack, c.w, c.h, nullptr, 0, 0, &dst.bitmap, c.dx, c.dy);
    int32_t black = 0;
    for (int32_t x = 0; x < 20; ++x)
      for (int32_t y = 0; y < 20; ++y) black += dst.Get(x, y);
    EXPECT_EQ(black, c.blackCount) << c.name;
  }

  // A source larger than the destination: only the destination's pixels change, none past it.
  uint8_t guarded[64] = {};
  Bitmap small(3, 5, guarded + 8);
  Picture big(40, 40);
  for (auto& b : big.pixels) b = 0xFF;
  LcdRasterOp(kRopCopy, 40, 40, &big.bitmap, 0, 0, &small, -2, -2);
  for (size_t i = 0; i < sizeof guarded; ++i) {
    EXPECT_EQ(guarded[i], (i >= 8 && i < 11) ? 0x1F : 0) << "byte " << i;
  }

  // Codes that read the source do nothing without one; a null destination is ignored.
  Picture dst(8, 8);
  LcdRasterOp(kRopCopy, 8, 8, nullptr, 0, 0, &dst.bitmap, 0, 0);
  LcdRasterOp(kRopBlack, 8, 8, nullptr, 0, 0, nullptr, 0, 0);
  LcdRasterOp(16, 8, 8, nullptr, 0, 0, &dst.bitmap, 0, 0);
  LcdRasterOp(-1, 8, 8, nullptr, 0, 0, &dst.bitmap, 0, 0);
  for (uint8_t b : dst.pixels) EXPECT_EQ(b, 0);
}

TEST(RasterOp, MaskThenImageDrawsASpriteAtAnUnalignedRow) {
  // 3 x 3 sprite: a plus sign, its mask a full square; drawn over a black background at y 6.
  Picture image(3, 3), mask(3, 3), frame(8, 16);
  for (auto& b : frame.pixels) b = 0xFF;
  for (int32_t i = 0; i < 3; ++i) {
    image.Set(1, i, true);
    image.Set(i, 1, true);
    for (int32_t j = 0; j < 3; ++j) mask.Set(i, j, true);
  }
  LcdRasterOp(kRopMask, 3, 3, &mask.bitmap, 0, 0, &frame.bitmap, 2, 6);
  LcdRasterOp(kRopImage, 3, 3, &image.bitmap, 0, 0, &frame.bitmap, 2, 6);
  for (int32_t x = 0; x < 8; ++x) {
    for (int32_t y = 0; y < 16; ++y) {
      const bool inside = x >= 2 && x < 5 && y >= 6 && y < 9;
      const bool expected = inside ? image.Get(x - 2, y - 6) : true;
      EXPECT_EQ(frame.Get(x, y), expected) << x << "," << y;
    }
  }
}

TEST(Bitmap, DescriptorAndPixelBytesHaveTheHandheldLayout) {
  struct Size {
    uint16_t w, h;
    int32_t bytes;
  };
  for (const Size s : {Size{160, 160, 3200}, Size{132, 65, 1188}, Size{17, 16, 34}}) {
    Bitmap b(s.w, s.h, nullptr);
    EXPECT_EQ(b.ByteSize(), s.bytes) << s.w << "x" << s.h;
  }

  // Byte image of a descriptor: format, unused, width and height little-endian at the handheld's
  // offsets, two zero bytes, then the host's address of the pixels.
  static uint8_t pixels[1188];
  const Bitmap descriptor(0x1234, 0x0102, pixels);
  uint8_t image[sizeof(Bitmap)];
  std::memcpy(image, &descriptor, sizeof image);
  const uint8_t expected[8] = {1, 0, 0x34, 0x12, 0x02, 0x01, 0, 0};
  EXPECT_EQ(std::memcmp(image, expected, sizeof expected), 0);
  uint8_t* address = nullptr;
  std::memcpy(&address, image + 8, sizeof address);
  EXPECT_EQ(address, pixels);

  // 132 x 65: 9 bytes a column; pixel (x, y) is bit y % 8 of byte 9x + y / 8.
  Bitmap picture(132, 65, pixels);
  LcdRasterOp(kRopBlack, 1, 1, nullptr, 0, 0, &picture, 131, 64);
  LcdRasterOp(kRopBlack, 1, 1, nullptr, 0, 0, &picture, 2, 11);
  for (size_t i = 0; i < sizeof pixels; ++i) {
    const uint8_t want = i == 9 * 131 + 8 ? 0x01 : i == 9 * 2 + 1 ? 0x08 : 0;
    EXPECT_EQ(pixels[i], want) << "byte " << i;
  }
}

// Where a descriptor lives, and how far that is from its pixels, never matters: each placement
// draws a pixel through the descriptor and through a copy of it, and both reach the same pixels.
// Pixels on the heap and a descriptor on the stack usually lie terabytes apart on a 64-bit host.
TEST(Bitmap, EveryPlacementAndCopyOfADescriptorReachesItsPixels) {
  static uint8_t staticPixels[2];
  static Bitmap staticDescriptor;
  struct Holder {
    Bitmap before;
    uint8_t pixels[2] = {};
    Bitmap after;
  };
  auto heapHolder = std::make_unique<Holder>();
  auto heapPixels = std::make_unique<uint8_t[]>(2);
  auto heapDescriptor = std::make_unique<Bitmap>();
  uint8_t stackPixels[2] = {};
  Bitmap stackDescriptor;
  std::vector<Bitmap> grown;  // moved by every reallocation

  struct Case {
    const char* name;
    Bitmap* descriptor;
    uint8_t* pixels;
  };
  const Case cases[] = {
      {"on the stack, pixels on the heap", &stackDescriptor, heapPixels.get()},
      {"on the heap, pixels on the stack", heapDescriptor.get(), stackPixels},
      {"static, pixels on the heap", &staticDescriptor, heapPixels.get()},
      {"on the stack, pixels static", &stackDescriptor, staticPixels},
      {"in the pixels' object, before them", &heapHolder->before, heapHolder->pixels},
      {"in the pixels' object, after them", &heapHolder->after, heapHolder->pixels},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(c.pixels, 0, 2);
    *c.descriptor = Bitmap(2, 8, c.pixels);
    EXPECT_EQ(c.descriptor->Data(), c.pixels);
    LcdRasterOp(kRopBlack, 1, 1, nullptr, 0, 0, c.descriptor, 0, 3);
    EXPECT_EQ(c.pixels[0], 0x08);

    const Bitmap copy(*c.descriptor);
    grown.push_back(copy);
    for (int32_t i = 0; i < 20; ++i) grown.push_back(Bitmap());
    EXPECT_EQ(copy.Data(), c.pixels);
    LcdRasterOp(kRopBlack, 1, 1, nullptr, 0, 0, &grown[grown.size() - 21], 1, 0);
    EXPECT_EQ(c.pixels[1], 0x01);
    LcdRasterOp(kRopCopy, 1, 8, &copy, 1, 0, c.descriptor, 0, 0);
    EXPECT_EQ(c.pixels[0], 0x01);
  }
}

}  // namespace
