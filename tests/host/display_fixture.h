// Small display pictures drawn as text ('#' black, '.' white) for the writers' tests, and a file
// reader.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/device/device.h"

inline device::DisplayImage ImageFromArt(const std::vector<std::string>& rows) {
  device::DisplayImage image;
  image.width = int32_t(rows[0].size());
  image.height = int32_t(rows.size());
  image.pixels.assign(size_t(image.width * ColumnBytes(image.height)), 0);
  for (int32_t y = 0; y < image.height; ++y)
    for (int32_t x = 0; x < image.width; ++x)
      if (rows[y][x] == '#') SetColumnPixel(image.pixels.data(), image.height, x, y, true);
  return image;
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
