// The text-to-bitmap conversion and the checks built on it, on small fixtures whose bytes are
// worked out by hand.
#include "render/picture.h"

#include <gtest/gtest.h>

#include "render/pictures.h"

namespace {

// Ten rows make two bytes a column; the second byte holds rows 8 and 9 in bits 0 and 1.
constexpr auto kFixture = MakePicture<3, 10>({
    "#..",
    ".#.",
    "...",
    "...",
    "...",
    "...",
    "...",
    "#.#",
    "..#",
    ".##",
});

TEST(Picture, ConvertsRowsToColumnMajorBytesWithBitZeroOnTop) {
  const std::array<uint8_t, 6> expected = {0x81, 0x00, 0x02, 0x02, 0x80, 0x03};
  EXPECT_EQ(kFixture.bytes, expected);
}

// The descriptor is a constant over the picture's own bytes, so it is in place before any static
// initialiser could draw with it.
static_assert(BitmapOf<kFixture>()->format == 1);
static_assert(BitmapOf<kFixture>()->width == 3 && BitmapOf<kFixture>()->height == 10);
static_assert(BitmapOf<kFixture>()->Data() == kFixture.bytes.data());

TEST(Picture, SilhouetteFillsOnlyWhatTheOutlineCloses) {
  constexpr auto ring = MakePicture<5, 5>({".###.", "#...#", "#...#", "#...#", ".###."});
  constexpr auto open = MakePicture<5, 5>({".###.", "#...#", "#....", "#...#", ".###."});
  constexpr auto filled = MakePicture<5, 5>({".###.", "#####", "#####", "#####", ".###."});
  static_assert(Silhouette(ring) == filled);
  static_assert(Silhouette(open) == open);
  static_assert(Covers(filled, ring) && !Covers(ring, filled));
  static_assert(Mirror(MakePicture<3, 1>({"##."})) == MakePicture<3, 1>({".##"}));
  static_assert(Stack(MakePicture<2, 1>({"#."}), MakePicture<2, 1>({".#"})) ==
                MakePicture<2, 2>({"#.", ".#"}));
  static_assert(Crop<1, 1, 3, 3>(ring) == MakePicture<3, 3>({"...", "...", "..."}));
  // A margin every way, corners included, cut off at the picture's edge.
  static_assert(Grown(MakePicture<5, 4>({".....", "..#..", ".....", "....#"})) ==
                MakePicture<5, 4>({".###.", ".###.", ".####", "...##"}));
  SUCCEED();
}

TEST(Pictures, ConstantPicturesHaveTheirSizes) {
  const struct {
    const char* name;
    const Bitmap& bitmap;
    int32_t width, height, bytes;
  } cases[] = {
      {"TitlePictureSmall", TitlePictureSmall, 132, 65, 1188},
      {"TitlePictureLarge", TitlePictureLarge, 160, 160, 3200},
      {"FooterBannerImage", FooterBannerImage, 93, 11, 186},
      {"FooterBannerMask", FooterBannerMask, 93, 11, 186},
      {"AppIcon", AppIcon, 16, 16, 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.bitmap.format, 1);
    EXPECT_EQ(c.bitmap.width, c.width);
    EXPECT_EQ(c.bitmap.height, c.height);
    EXPECT_EQ(c.bitmap.ByteSize(), c.bytes);
    EXPECT_NE(c.bitmap.Data(), nullptr);
  }
}

}  // namespace
