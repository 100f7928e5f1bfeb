// Animated GIFs: a small decoder of our own reads the file back, so the LZW code widths, the
// dictionary resets, the changed rectangles and the delays are all checked against the input.
#include "host/media/gif_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/host/display_fixture.h"
#include "tests/host/gif_reader.h"

namespace {

std::vector<uint8_t> Canvas(const device::DisplayImage& image) {
  std::vector<uint8_t> c;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) c.push_back(image.Pixel(x, y));
  return c;
}

TEST(GifLzw, RoundTripsAcrossCodeWidthsAndDictionaryResets) {
  std::mt19937 random(7);
  for (int minCodeSize : {2, 3, 8}) {
    for (size_t size : {size_t(1), size_t(2), size_t(5), size_t(300), size_t(70000)}) {
      std::vector<uint8_t> indices(size);
      // Runs and noise, so strings of every length reach the dictionary.
      for (size_t i = 0; i < size; ++i)
        indices[i] = (i / 37) % 3 == 0 ? uint8_t(random() % (1u << minCodeSize)) : uint8_t(1);
      std::vector<uint8_t> blocks = GifLzwEncode(indices, minCodeSize);
      size_t at = 0;
      int clears = 0;
      std::vector<uint8_t> decoded = LzwDecode(Unblock(blocks, &at), minCodeSize, &clears);
      EXPECT_EQ(at, blocks.size());
      EXPECT_EQ(decoded, indices) << minCodeSize << " " << size;
      if (size == 70000) {
        EXPECT_GT(clears, 0) << "large inputs must refill the dictionary";
      }
    }
  }
}

TEST(GifWriter, FramesDelaysAndChangedRectangles) {
  device::DisplayImage a = ImageFromArt({"......", "......", "......", "......"});
  device::DisplayImage b = ImageFromArt({"......", "..##..", "......", "......"});
  device::DisplayImage c = ImageFromArt({"......", "..###.", "......", "......"});
  GifWriter writer(6, 4);
  writer.AddFrame(a, 0);
  writer.AddFrame(a, 50);  // the same picture: only lengthens the first
  writer.AddFrame(b, 120);
  writer.AddFrame(c, 123);  // replaces b within the same hundredth: b never shows
  writer.AddFrame(b, 300);
  EXPECT_EQ(writer.FrameCount(), 3u);
  Gif gif = ReadGif(writer.Finish(1000));
  EXPECT_EQ(gif.width, 6);
  EXPECT_EQ(gif.height, 4);
  EXPECT_TRUE(gif.loops);
  ASSERT_EQ(gif.canvases.size(), 3u);
  EXPECT_EQ(gif.canvases[0], Canvas(a));
  EXPECT_EQ(gif.canvases[1], Canvas(c));
  EXPECT_EQ(gif.canvases[2], Canvas(b));
  EXPECT_EQ(gif.delays, (std::vector<int>{12, 18, 70}));  // hundredths of a second
  EXPECT_EQ(gif.areas, (std::vector<int>{24, 3, 1}));     // only the changed rectangle is stored
}

TEST(GifWriter, WhatShowsAtEachHundredth) {
  device::DisplayImage a = ImageFromArt({"#.", ".."});
  device::DisplayImage b = ImageFromArt({".#", ".."});
  device::DisplayImage c = ImageFromArt({"..", "##"});
  GifWriter writer(2, 2);
  writer.AddFrame(a, 0);
  writer.AddFrame(b, 30);
  writer.AddFrame(c, 50);
  writer.AddFrame(b, 55);  // c is gone within its hundredth: b simply goes on
  writer.AddFrame(a, 79);  // the hundredth starting at 70
  Gif gif = ReadGif(writer.Finish(100));
  std::vector<std::vector<uint8_t>> timeline;
  for (size_t i = 0; i < gif.canvases.size(); ++i)
    timeline.insert(timeline.end(), size_t(gif.delays[i]), gif.canvases[i]);
  std::vector<std::vector<uint8_t>> expected(3, Canvas(a));
  expected.insert(expected.end(), 4, Canvas(b));
  expected.insert(expected.end(), 3, Canvas(a));
  EXPECT_EQ(timeline, expected);
}

TEST(GifWriter, VeryLongPictureSpansSeveralDelays) {
  device::DisplayImage a = ImageFromArt({"#."});
  GifWriter writer(2, 1);
  writer.AddFrame(a, 0);
  Gif gif = ReadGif(writer.Finish(int64_t(70000) * 10 * 2));  // 140000 hundredths
  ASSERT_EQ(gif.delays.size(), 3u);
  EXPECT_EQ(gif.delays[0] + gif.delays[1] + gif.delays[2], 140000);
  for (const auto& canvas : gif.canvases) EXPECT_EQ(canvas, Canvas(a));
}

TEST(GifWriter, ScaledPixelsAreSquares) {
  GifWriter writer(3, 1, 2);
  writer.AddFrame(ImageFromArt({"#.#"}), 0);
  writer.AddFrame(ImageFromArt({"##."}), 100);
  Gif gif = ReadGif(writer.Finish(200));
  EXPECT_EQ(gif.width, 6);
  EXPECT_EQ(gif.height, 2);
  ASSERT_EQ(gif.canvases.size(), 2u);
  EXPECT_EQ(gif.canvases[0], (std::vector<uint8_t>{1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1, 1}));
  EXPECT_EQ(gif.canvases[1], (std::vector<uint8_t>{1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 0, 0}));
  EXPECT_EQ(gif.areas[1], 8);  // the two changed pixels, as 2 x 2 squares
}

TEST(GifWriter, RejectsAPictureOfAnotherSize) {
  GifWriter writer(2, 1);
  EXPECT_THROW(writer.AddFrame(ImageFromArt({"#.#"}), 0), std::invalid_argument);
}

}  // namespace
