// PBM and PNG pictures of the display, checked byte for byte on small fixtures, and the PNG read
// back through its chunks, checksums and deflate stream by a small inflater of the test's own.
#include "host/media/picture_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/host/display_fixture.h"
#include "tests/host/png_reader.h"

namespace {

TEST(Checksums, KnownAnswers) {
  const std::string check = "123456789";
  EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xCBF43926u);
  const std::string wiki = "Wikipedia";
  EXPECT_EQ(Adler32(reinterpret_cast<const uint8_t*>(wiki.data()), wiki.size()), 0x11E60398u);
  // Adler32's sums wrap at 65521: a long run of 0xFF crosses it many times.
  std::vector<uint8_t> ff(100000, 0xFF);
  uint32_t a = 1, s = 0;
  for (uint8_t v : ff) {
    a = (a + v) % 65521;
    s = (s + a) % 65521;
  }
  EXPECT_EQ(Adler32(ff.data(), ff.size()), (s << 16) | a);
}

TEST(Deflate, StoredBlocksSplitAt65535AndReadBack) {
  for (size_t size : {size_t(0), size_t(1), size_t(65535), size_t(65536), size_t(200000)}) {
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) data[i] = uint8_t(i * 7 + i / 300);
    EXPECT_EQ(Inflate(DeflateStored(data)), data) << size;
  }
}

TEST(Deflate, CompressedStreamsReadBack) {
  std::mt19937 random(3);
  std::vector<std::vector<uint8_t>> inputs = {{}, {42}, {1, 2}, std::vector<uint8_t>(100000, 0)};
  // A run exactly one longer than the longest match, and picture-like rows with a few changes.
  inputs.push_back(std::vector<uint8_t>(259, 0xFF));
  std::vector<uint8_t> rows;
  for (int y = 0; y < 640; ++y)
    for (int x = 0; x < 1921; ++x) rows.push_back(uint8_t((x / 4 + y / 4) % 7 == 0 ? 30 : 200));
  inputs.push_back(rows);
  std::vector<uint8_t> noise(70000);  // matches at every distance up to the whole window
  for (size_t i = 0; i < noise.size(); ++i)
    noise[i] = i > 40000 && i % 3 ? noise[i - 1 - random() % 32767] : uint8_t(random());
  inputs.push_back(noise);
  for (const auto& data : inputs) {
    std::vector<uint8_t> packed = Deflate(data);
    EXPECT_EQ(Inflate(packed), data) << data.size();
    EXPECT_EQ(Unzlib(ZlibCompress(data)), data) << data.size();
  }
  EXPECT_LT(Deflate(inputs[3]).size(), 1000u) << "a blank picture packs small";
  EXPECT_LT(Deflate(rows).size(), rows.size() / 20);
}

TEST(Pbm, BytesOfASmallPicture) {
  // 10 pixels wide: each row takes two bytes, the last six bits padding.
  device::DisplayImage image = ImageFromArt({
      "#........#",
      ".#.......#",
      "##########",
  });
  std::vector<uint8_t> expected = {'P',  '4',  '\n', '1',  '0',  ' ',  '3',
                                   '\n', 0x80, 0x40, 0x40, 0x40, 0xFF, 0xC0};
  EXPECT_EQ(EncodePbm(image), expected);
}

TEST(Png, MonochromeReadsBackPixelForPixel) {
  device::DisplayImage image = ImageFromArt({
      "#.........#",
      ".#.......#.",
      "..#######..",
      "...........",
      "###########",
  });
  Png png = ReadPng(EncodePng(image));
  EXPECT_EQ(png.chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  EXPECT_EQ(png.width, 11u);
  EXPECT_EQ(png.height, 5u);
  EXPECT_EQ(png.depth, 1);
  EXPECT_EQ(png.colour, 0);
  const size_t rowBytes = 2;
  ASSERT_EQ(png.rows.size(), (rowBytes + 1) * 5);
  for (int y = 0; y < 5; ++y) {
    EXPECT_EQ(png.rows[y * (rowBytes + 1)], 0) << "filter byte";
    for (int x = 0; x < 11; ++x) {
      uint8_t byte = png.rows[y * (rowBytes + 1) + 1 + x / 8];
      bool white = (byte >> (7 - x % 8)) & 1;
      EXPECT_EQ(white, !image.Pixel(x, y)) << x << "," << y;
    }
  }
}

TEST(Png, RgbRowsKeepTheirBytes) {
  std::vector<uint8_t> rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // 2 x 2
  Png png = ReadPng(EncodePngRgb(2, 2, rgb));
  EXPECT_EQ(png.depth, 8);
  EXPECT_EQ(png.colour, 2);
  EXPECT_EQ(png.rows, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 0, 7, 8, 9, 10, 11, 12}));
}

TEST(Pictures, WritePicturePicksTheFormatAndReportsFailure) {
  device::DisplayImage image = ImageFromArt({"#."});
  const std::string dir = ::testing::TempDir() + "leapwick_pictures_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  std::string error;
  ASSERT_TRUE(WritePicture(dir + "/p.png", image, &error)) << error;
  ASSERT_TRUE(WritePicture(dir + "/p.pbm", image, &error)) << error;
  EXPECT_EQ(ReadFileBytes(dir + "/p.png"), EncodePng(image));
  EXPECT_EQ(ReadFileBytes(dir + "/p.pbm"), EncodePbm(image));
  EXPECT_FALSE(WritePicture("/nonexistent/dir/p.pbm", image, &error));
  EXPECT_EQ(error, "cannot write /nonexistent/dir/p.pbm: No such file or directory");
  std::filesystem::remove_all(dir);
}

}  // namespace
