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
  const int32_t perColumn = (image.height + 7) / 8;
  image.pixels.assign(size_t(image.width * perColumn), 0);
  for (int32_t y = 0; y < image.height; ++y)
    for (int32_t x = 0; x < image.width; ++x)
      if (rows[y][x] == '#') image.pixels[x * perColumn + y / 8] |= uint8_t(1 << (y % 8));
  return image;
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
