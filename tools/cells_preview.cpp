// cells_preview: a picture (binary PBM, as `--frames` writes them) drawn as the terminal host's
// cells, for looking at the cell rules in a real terminal without playing.
//
//   cells_preview [--blocks] FRAME.pbm > cells.txt; then `cat cells.txt` in the terminal
//   cells_preview --map FRAME.pbm: each cell's black dots as a digit, or '#' in reverse video
#include <bit>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "host/terminal/cell_renderer.h"

namespace {

// A binary PBM (P4): rows of bits, most significant first, 1 is black.
bool ReadPbm(const std::string& path, device::DisplayImage* image) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int32_t width = 0;
  int32_t height = 0;
  if (!(in >> magic >> width >> height) || magic != "P4" || width <= 0 || height <= 0 ||
      width > 4096 || height > 4096)
    return false;
  in.get();  // the one whitespace byte before the bits
  const std::string bits{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const size_t rowBytes = size_t(width + 7) / 8;
  if (bits.size() < rowBytes * size_t(height)) return false;
  image->width = width;
  image->height = height;
  image->pixels.assign(size_t(width * ColumnBytes(height)), 0);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t byte = uint8_t(bits[size_t(y) * rowBytes + size_t(x / 8)]);
      if ((byte >> (7 - x % 8)) & 1) SetColumnPixel(image->pixels.data(), height, x, y, true);
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CellStyle style = CellStyle::Braille;
  bool map = false;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--blocks") {
      style = CellStyle::Blocks;
    } else if (arg == "--map") {
      map = true;
    } else if (path.empty() && !arg.empty() && arg[0] != '-') {
      path = arg;
    } else {
      std::fprintf(stderr, "usage: cells_preview [--blocks] [--map] FRAME.pbm\n");
      return 2;
    }
  }
  device::DisplayImage image;
  if (path.empty() || !ReadPbm(path, &image)) {
    std::fprintf(stderr, "cells_preview: %s is not a binary PBM picture\n",
                 path.empty() ? "(none)" : path.c_str());
    return 2;
  }
  CellRenderer renderer(style, image.width, image.height);
  if (map) {
    const std::vector<uint8_t> reversed = renderer.ReversedCells(image);
    for (int32_t row = 0; row < renderer.Rows(); ++row) {
      std::string line;
      for (int32_t column = 0; column < renderer.Columns(); ++column) {
        const int black = std::popcount(renderer.Pattern(image, column, row));
        line += reversed[size_t(row * renderer.Columns() + column)] != 0 ? '#'
                : black == 0                                             ? '.'
                                                                         : char('0' + black);
      }
      std::cout << line << "\n";
    }
    return 0;
  }
  renderer.SetOrigin(0, 1);
  std::cout << "\x1b[2J" << renderer.Render(image) << "\x1b[" << renderer.Rows() + 2 << ";1H";
  return 0;
}
