// A small GIF decoder for the tests: it reads back what the GIF writer made, frame by frame.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// Decodes a GIF back into full pictures so that tests can compare them with what went into the
// writer. ReadGif walks the bytes with one offset, sends each image's data through Unblock and
// then LzwDecode, and paints the result on a canvas carried over from frame to frame. A broken
// code stream throws, while a wrong header or frame size becomes a test failure.
inline std::vector<uint8_t> LzwDecode(const std::vector<uint8_t>& data, int minCodeSize,
                                      int* clears) {
  const int clear = 1 << minCodeSize, end = clear + 1;
  std::vector<std::vector<uint8_t>> table;
  auto reset = [&] {
    // The clear and end codes keep empty slots, so the first string added gets code end + 1.
    table.assign(size_t(end + 1), {});
    for (int i = 0; i < clear; ++i) table[i] = {uint8_t(i)};
  };
  reset();
  int width = minCodeSize + 1;
  size_t bitPos = 0;
  auto read = [&]() -> int {
    int code = 0;
    // Codes are packed lowest bit first and may straddle bytes.
    for (int i = 0; i < width; ++i, ++bitPos) {
      if (bitPos / 8 >= data.size()) throw std::runtime_error("ran out of data");
      code |= ((data[bitPos / 8] >> (bitPos % 8)) & 1) << i;
    }
    return code;
  };
  std::vector<uint8_t> out;
  int previous = -1;
  *clears = 0;
  if (read() != clear) throw std::runtime_error("no leading clear code");
  while (true) {
    int code = read();
    if (code == clear) {
      reset();
      width = minCodeSize + 1;
      previous = -1;
      // The leading clear is not counted, so this tells how often the dictionary was restarted.
      ++*clears;
      continue;
    }
    if (code == end) break;
    std::vector<uint8_t> entry;
    if (code < int(table.size()) && (code < clear || code > end)) {
      entry = table[code];
    } else if (code == int(table.size()) && previous >= 0) {
      entry = table[previous];
      entry.push_back(table[previous][0]);
    } else {
      throw std::runtime_error("bad code " + std::to_string(code));
    }
    out.insert(out.end(), entry.begin(), entry.end());
    if (previous >= 0 && table.size() < 4096) {
      std::vector<uint8_t> added = table[previous];
      added.push_back(entry[0]);
      table.push_back(added);
      // With minCodeSize 2 the table starts at 6 entries; adding codes 6 and 7 makes it 8, so the
      // next code is 4 bits wide.
      if (table.size() == size_t(1) << width && width < 12) ++width;
    }
    previous = code;
  }
  return out;
}

// Joins length-prefixed blocks and leaves `at` past the zero that ends them: 2 7 9 0 gives {7, 9}
// and moves it by 4.
inline std::vector<uint8_t> Unblock(const std::vector<uint8_t>& b, size_t* at) {
  std::vector<uint8_t> data;
  while (b.at(*at) != 0) {
    size_t n = b[*at];
    data.insert(data.end(), b.begin() + *at + 1, b.begin() + *at + 1 + n);
    *at += n + 1;
  }
  ++*at;
  return data;
}

struct Gif {
  int width = 0, height = 0;
  bool loops = false;
  std::vector<std::vector<uint8_t>> canvases;  // the whole picture after each frame
  // In hundredths of a second; -1 if no control block came before the frame.
  std::vector<int> delays;
  std::vector<int> areas;  // pixels stored in each frame
};

inline Gif ReadGif(const std::vector<uint8_t>& b) {
  Gif gif;
  EXPECT_EQ(std::string(b.begin(), b.begin() + 6), "GIF89a");
  gif.width = b[6] | b[7] << 8;
  gif.height = b[8] | b[9] << 8;
  EXPECT_EQ(b[10], 0x80);  // global table of two colours
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 13, b.begin() + 19),
            (std::vector<uint8_t>{255, 255, 255, 0, 0, 0}));
  std::vector<uint8_t> canvas(size_t(gif.width * gif.height), 0);
  size_t at = 19;
  int delay = -1;
  while (b.at(at) != 0x3B) {
    if (b[at] == 0x21 && b[at + 1] == 0xF9) {
      delay = b[at + 4] | b[at + 5] << 8;
      at += 8;
    } else if (b[at] == 0x21 && b[at + 1] == 0xFF) {
      gif.loops = std::string(b.begin() + at + 3, b.begin() + at + 14) == "NETSCAPE2.0";
      // Stops at the first sub-block's length byte, where Unblock must start.
      at += 14;
      Unblock(b, &at);
    } else if (b[at] == 0x2C) {
      int left = b[at + 1] | b[at + 2] << 8, top = b[at + 3] | b[at + 4] << 8;
      int w = b[at + 5] | b[at + 6] << 8, h = b[at + 7] | b[at + 8] << 8;
      EXPECT_LE(left + w, gif.width);
      EXPECT_LE(top + h, gif.height);
      int minCodeSize = b[at + 10];
      at += 11;
      int clears = 0;
      std::vector<uint8_t> pixels = LzwDecode(Unblock(b, &at), minCodeSize, &clears);
      EXPECT_EQ(pixels.size(), size_t(w * h));
      // Pixels outside the rectangle keep what earlier frames painted.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) canvas[(top + y) * gif.width + left + x] = pixels[y * w + x];
      gif.canvases.push_back(canvas);
      gif.delays.push_back(delay);
      gif.areas.push_back(w * h);
    } else {
      ADD_FAILURE() << "unexpected byte " << int(b[at]) << " at " << at;
      break;
    }
  }
  // The trailer must be the last byte.
  EXPECT_EQ(at + 1, b.size());
  return gif;
}
