// PBM and PNG pictures of the display, checked byte for byte on small fixtures, and the PNG read
// back through its chunks, checksums and deflate stream by a small inflater of the test's own.
#include "host/common/picture_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/host/display_fixture.h"

namespace {

uint32_t Big32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Reads a raw deflate stream of stored and fixed-code blocks (the kinds the writer makes).
std::vector<uint8_t> Inflate(const std::vector<uint8_t>& z, size_t* consumed = nullptr) {
  size_t bit = 0;
  auto get = [&](int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++bit) v |= uint32_t((z.at(bit / 8) >> (bit % 8)) & 1) << i;
    return v;
  };
  auto code = [&](int n) {  // Huffman codes come most significant bit first
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++bit) v = (v << 1) | ((z.at(bit / 8) >> (bit % 8)) & 1);
    return v;
  };
  auto symbol = [&]() -> uint32_t {
    uint32_t v = code(7);
    if (v <= 0x17) return v + 256;
    v = (v << 1) | code(1);
    if (v >= 0x30 && v <= 0xBF) return v - 0x30;
    if (v >= 0xC0 && v <= 0xC7) return v - 0xC0 + 280;
    v = (v << 1) | code(1);
    if (v >= 0x190 && v <= 0x1FF) return v - 0x190 + 144;
    throw std::runtime_error("bad fixed code");
  };
  static const uint16_t lengthBase[] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                        15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                        67, 83, 99, 115, 131, 163, 195, 227, 258};
  static const uint8_t lengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                        2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  std::vector<uint8_t> out;
  bool last = false;
  while (!last) {
    last = get(1);
    uint32_t type = get(2);
    if (type == 0) {
      bit = (bit + 7) / 8 * 8;
      uint32_t len = get(16), nlen = get(16);
      EXPECT_EQ(uint16_t(~len), nlen);
      for (uint32_t i = 0; i < len; ++i) out.push_back(uint8_t(get(8)));
    } else if (type == 1) {
      for (;;) {
        uint32_t s = symbol();
        if (s < 256) {
          out.push_back(uint8_t(s));
          continue;
        }
        if (s == 256) break;
        if (s > 285) throw std::runtime_error("bad length code");
        uint32_t length = lengthBase[s - 257] + get(lengthExtra[s - 257]);
        uint32_t d = code(5);
        if (d > 29) throw std::runtime_error("bad distance code");
        int extra = d < 4 ? 0 : int(d / 2 - 1);
        uint32_t base = d < 4 ? d + 1 : ((2 + (d & 1)) << extra) + 1;
        uint32_t distance = base + get(extra);
        if (distance > out.size() || distance > 32768) throw std::runtime_error("bad distance");
        for (uint32_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
      }
    } else {
      throw std::runtime_error("unexpected block type");
    }
  }
  if (consumed != nullptr) *consumed = (bit + 7) / 8;
  return out;
}

// Reads a zlib stream, checking its header and Adler32.
std::vector<uint8_t> Unzlib(const std::vector<uint8_t>& z) {
  EXPECT_EQ((z[0] * 256 + z[1]) % 31, 0) << "zlib header check";
  EXPECT_EQ(z[0] & 0x0F, 8) << "deflate";
  size_t used = 0;
  std::vector<uint8_t> out = Inflate(std::vector<uint8_t>(z.begin() + 2, z.end()), &used);
  EXPECT_EQ(z.size(), 2 + used + 4);
  EXPECT_EQ(Big32(z, 2 + used), Adler32(out.data(), out.size()));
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
  png.rows = Unzlib(idat);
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
