// Reads a binary PBM (P4) picture as the hosts write them, for tests to look at pixel by pixel.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

struct PbmPicture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> black;  // row by row, 1 = black

  bool At(int32_t x, int32_t y) const { return black[static_cast<size_t>(y * width + x)] != 0; }
};

// Nothing unless `bytes` is a P4 header and exactly the rows it announces.
inline std::optional<PbmPicture> ParsePbm(const std::string& bytes) {
  std::istringstream in(bytes);
  std::string magic;
  PbmPicture picture;
  in >> magic >> picture.width >> picture.height;
  in.get();
  if (!in || magic != "P4" || picture.width <= 0 || picture.height <= 0) return std::nullopt;
  const std::string rows((std::istreambuf_iterator<char>(in)), {});
  const int32_t rowBytes = (picture.width + 7) / 8;
  if (rows.size() != static_cast<size_t>(rowBytes * picture.height)) return std::nullopt;
  picture.black.resize(static_cast<size_t>(picture.width * picture.height));
  for (int32_t y = 0; y < picture.height; ++y) {
    for (int32_t x = 0; x < picture.width; ++x) {
      const auto byte = static_cast<uint8_t>(rows[static_cast<size_t>(y * rowBytes + x / 8)]);
      picture.black[static_cast<size_t>(y * picture.width + x)] = (byte >> (7 - x % 8)) & 1;
    }
  }
  return picture;
}

inline std::optional<PbmPicture> ReadPbmFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return ParsePbm(std::string((std::istreambuf_iterator<char>(in)), {}));
}
