// PBM and PNG pictures of the display, checked byte for byte on small fixtures, and the PNG read
// back through its chunks, checksums and stored deflate blocks.
#include "host/common/picture_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/host/display_fixture.h"

namespace {

uint32_t Big32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Reads a zlib stream made only of stored blocks, checking the framing and the Adler32.
std::vector<uint8_t> InflateStored(const std::vector<uint8_t>& z) {
  std::vector<uint8_t> out;
  EXPECT_EQ((z[0] * 256 + z[1]) % 31, 0) << "zlib header check";
  EXPECT_EQ(z[0] & 0x0F, 8) << "deflate";
  size_t at = 2;
  bool last = false;
  while (!last) {
    last = z.at(at) & 1;
    EXPECT_EQ((z[at] >> 1) & 3, 0) << "stored block";
    uint16_t len = uint16_t(z.at(at + 1) | z.at(at + 2) << 8);
    uint16_t nlen = uint16_t(z.at(at + 3) | z.at(at + 4) << 8);
    EXPECT_EQ(uint16_t(~len), nlen);
    at += 5;
    out.insert(out.end(), z.begin() + at, z.begin() + at + len);
    at += len;
  }
  EXPECT_EQ(z.size(), at + 4);
  EXPECT_EQ(Big32(z, at), Adler32(out.data(), out.size()));
  return out;
}

struct Png {
  uint32_t width = 0, height = 0;
  uint8_t depth = 0, colour = 0;
  std::vector<uint8_t> rows;  // inflated, with filter bytes
  std::vector<std::string> chunks;
};

Png ReadPng(const std::vector<uint8_t>& b) {
  Png png;
  const std::vector<uint8_t> sig = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 8), sig);
  std::vector<uint8_t> idat;
  size_t at = 8;
  while (at < b.size()) {
    uint32_t len = Big32(b, at);
    std::string type(b.begin() + at + 4, b.begin() + at + 8);
    png.chunks.push_back(type);
    EXPECT_EQ(Big32(b, at + 8 + len), Crc32(b.data() + at + 4, len + 4)) << type;
    const uint8_t* data = b.data() + at + 8;
    if (type == "IHDR") {
      png.width = Big32(b, at + 8);
      png.height = Big32(b, at + 12);
      png.depth = data[8];
      png.colour = data[9];
    } else if (type == "IDAT") {
      idat.insert(idat.end(), data, data + len);
    }
    at += 12 + len;
  }
  EXPECT_EQ(at, b.size());
  png.rows = InflateStored(idat);
  return png;
}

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

TEST(Zlib, StoredBlocksSplitAt65535AndReadBack) {
  for (size_t size : {size_t(0), size_t(1), size_t(65535), size_t(65536), size_t(200000)}) {
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) data[i] = uint8_t(i * 7 + i / 300);
    EXPECT_EQ(InflateStored(ZlibCompress(data)), data) << size;
  }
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
  std::string dir = ::testing::TempDir();
  std::string error;
  ASSERT_TRUE(WritePicture(dir + "/p.png", image, &error)) << error;
  ASSERT_TRUE(WritePicture(dir + "/p.pbm", image, &error)) << error;
  EXPECT_EQ(ReadFileBytes(dir + "/p.png"), EncodePng(image));
  EXPECT_EQ(ReadFileBytes(dir + "/p.pbm"), EncodePbm(image));
  EXPECT_FALSE(WritePicture("/nonexistent/dir/p.pbm", image, &error));
  EXPECT_EQ(error, "cannot write /nonexistent/dir/p.pbm: No such file or directory");
}

}  // namespace
