// A small PNG reader of the tests' own: chunks and their checksums, and a deflate stream of the
// block kinds the writer makes, inflated, with every check a failure of the calling test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/media/picture_files.h"

// Takes a PNG apart from the outside in: ReadPng walks the chunks and joins the image data, Unzlib
// checks the wrapper around it, and Inflate unpacks the bits. Mismatches are recorded by EXPECT
// and reading goes on, while a stream that cannot be decoded further throws. The checksums come
// from the writer's own Crc32 and Adler32, so they need known answers tested elsewhere. Big-endian
// numbers are read here, and four bytes must exist at the given place.
inline uint32_t Big32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Reads a raw deflate stream of stored and fixed-code blocks (the kinds the writer makes).
inline std::vector<uint8_t> Inflate(const std::vector<uint8_t>& z, size_t* consumed = nullptr) {
  // One position, in bits, shared by the three readers below. at() throws past the end, so a cut
  // stream cannot loop for ever.
  size_t bit = 0;
  // Plain numbers come lowest bit first: the bits 1, 0, 1, 1 give 13.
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
  // Fixed codes have 7, 8 or 9 bits, so the code grows until it falls in a range. The bits 0011000
  // give 0x18, too big for a 7-bit code; one more 0 makes 0x30, literal 0.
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
  // Indexed by symbol minus 257: symbol 266 has base 13 and one extra bit, so length 13 or 14.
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
      // Stored data starts on a whole byte: bit 3 moves to 8, and bit 8 stays.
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
        // symbol() can return 286 and 287, which lie beyond the tables.
        if (s > 285) throw std::runtime_error("bad length code");
        uint32_t length = lengthBase[s - 257] + get(lengthExtra[s - 257]);
        uint32_t d = code(5);
        if (d > 29) throw std::runtime_error("bad distance code");
        // Code 4 has one extra bit and base 5; code 29 has 13 and base 24577, reaching 32768 at
        // most.
        int extra = d < 4 ? 0 : int(d / 2 - 1);
        uint32_t base = d < 4 ? d + 1 : ((2 + (d & 1)) << extra) + 1;
        uint32_t distance = base + get(extra);
        if (distance > out.size() || distance > 32768) throw std::runtime_error("bad distance");
        // Byte by byte, since a match may overlap its own output: distance 1 repeats the last
        // byte.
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
inline std::vector<uint8_t> Unzlib(const std::vector<uint8_t>& z) {
  EXPECT_EQ((z[0] * 256 + z[1]) % 31, 0) << "zlib header check";
  EXPECT_EQ(z[0] & 0x0F, 8) << "deflate";
  size_t used = 0;
  std::vector<uint8_t> out = Inflate(std::vector<uint8_t>(z.begin() + 2, z.end()), &used);
  // Two header bytes and four of Adler32 surround the stream, so stray bytes show here.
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

inline Png ReadPng(const std::vector<uint8_t>& b) {
  Png png;
  const std::vector<uint8_t> sig = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 8), sig);
  std::vector<uint8_t> idat;
  size_t at = 8;
  while (at < b.size()) {
    uint32_t len = Big32(b, at);
    std::string type(b.begin() + at + 4, b.begin() + at + 8);
    png.chunks.push_back(type);
    // The checksum covers the type as well as the data, but not the length.
    EXPECT_EQ(Big32(b, at + 8 + len), Crc32(b.data() + at + 4, len + 4)) << type;
    const uint8_t* data = b.data() + at + 8;
    if (type == "IHDR") {
      png.width = Big32(b, at + 8);
      png.height = Big32(b, at + 12);
      png.depth = data[8];
      png.colour = data[9];
    } else if (type == "IDAT") {
      // Joined first, because one zlib stream may span several chunks.
      idat.insert(idat.end(), data, data + len);
    }
    // Length, type and checksum take four bytes each, outside len.
    at += 12 + len;
  }
  EXPECT_EQ(at, b.size());
  png.rows = Unzlib(idat);
  return png;
}
