// Turns the LCD into braille or block cells and writes only the cells that changed.
#include "host/terminal/cell_renderer.h"

#include <algorithm>
#include <bit>

namespace {

// Dark dots on a pale, LCD-like background, from the 256-colour palette that nearly every
// terminal has.
constexpr const char* kLcdColours = "\x1b[38;5;235;48;5;187m";
constexpr const char* kResetColours = "\x1b[0m";
constexpr const char* kReverseOn = "\x1b[7m";
constexpr const char* kReverseOff = "\x1b[27m";

void AppendUtf8(std::string* out, uint32_t code) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

void AppendMove(std::string* out, int32_t row, int32_t column) {
  *out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

}  // namespace

CellRenderer::CellRenderer(CellStyle style, int32_t width, int32_t height)
    : style_(style),
      height_(height),
      columns_((width + CellWidth(style) - 1) / CellWidth(style)),
      rows_((height + CellHeight(style) - 1) / CellHeight(style)),
      cells_(static_cast<size_t>(columns_ * rows_), 0) {}

void CellRenderer::SetOrigin(int32_t row, int32_t column) {
  originRow_ = row;
  originColumn_ = column;
  drawn_ = false;
}

uint8_t CellRenderer::Pattern(const device::DisplayImage& image, int32_t column,
                              int32_t row) const {
  // Braille numbers its dots down the left column first (1, 2, 3), then the right (4, 5, 6), and
  // puts the bottom pair last (7 left, 8 right).
  static constexpr uint8_t kBrailleBit[4][2] = {{0, 3}, {1, 4}, {2, 5}, {6, 7}};
  const int32_t cellHeight = CellHeight(style_);
  uint8_t pattern = 0;
  for (int32_t dy = 0; dy < cellHeight; ++dy) {
    for (int32_t dx = 0; dx < 2; ++dx) {
      const int32_t x = column * 2 + dx;
      const int32_t y = row * cellHeight + dy;
      if (x >= image.width || y >= image.height || !image.Pixel(x, y)) continue;
      const int32_t bit = style_ == CellStyle::Braille ? kBrailleBit[dy][dx] : dy * 2 + dx;
      pattern |= static_cast<uint8_t>(1u << bit);
    }
  }
  return pattern;
}

namespace {

// Quadrant characters, indexed by bit 0 top left, 1 top right, 2 bottom left, 3 bottom right.
constexpr uint32_t kQuadrant[16] = {0x0020, 0x2598, 0x259D, 0x2580, 0x2596, 0x258C, 0x259E, 0x259B,
                                    0x2597, 0x259A, 0x2590, 0x259C, 0x2584, 0x2599, 0x259F, 0x2588};

}  // namespace

std::string CellRenderer::CellText(CellStyle style, uint8_t pattern) {
  std::string text;
  if (style == CellStyle::Braille) {
    AppendUtf8(&text, 0x2800u + pattern);
    return text;
  }
  AppendUtf8(&text, kQuadrant[pattern & 15]);
  return text;
}

std::vector<uint8_t> CellRenderer::Patterns(const device::DisplayImage& image) const {
  std::vector<uint8_t> patterns(static_cast<size_t>(columns_ * rows_));
  for (int32_t row = 0; row < rows_; ++row) {
    for (int32_t column = 0; column < columns_; ++column) {
      patterns[static_cast<size_t>(row * columns_ + column)] = Pattern(image, column, row);
    }
  }
  return patterns;
}

bool CellRenderer::Dark(const std::vector<uint8_t>& patterns, int32_t from, int32_t to,
                        int32_t row) const {
  if (row < 0 || row >= rows_) return false;
  int32_t black = 0;
  int32_t pixels = 0;
  for (int32_t c = std::max(0, from); c <= std::min(columns_ - 1, to); ++c) {
    black += std::popcount(patterns[static_cast<size_t>(row * columns_ + c)]);
    pixels += CellPixels(row);
  }
  return black * 2 > pixels;
}

int32_t CellRenderer::CellPixels(int32_t row) const {
  // The cells of the small display's last row hold one pixel row; only real pixels count.
  const int32_t cellHeight = CellHeight(style_);
  return 2 * (row == rows_ - 1 ? height_ - row * cellHeight : cellHeight);
}

bool CellRenderer::InDarkArea(const std::vector<uint8_t>& patterns, int32_t column,
                              int32_t row) const {
  // Dark on both sides: a cell at the edge of a black area next to a white one (a white box's
  // first letter on dark ground, the ground's top beside a hill) keeps the white side's look.
  return Dark(patterns, column - kDarkReach, column, row) &&
         Dark(patterns, column, column + kDarkReach, row);
}

namespace {

// The picture one byte a pixel inside a white frame one pixel wide, so that looking at a
// neighbour needs no bounds check.
class Grid {
 public:
  explicit Grid(const device::DisplayImage& image)
      : width_(image.width), black_(size_t((image.width + 2) * (image.height + 2)), 0) {
    for (int32_t y = 0; y < image.height; ++y) {
      for (int32_t x = 0; x < image.width; ++x) black_[Index(x, y)] = image.Pixel(x, y) ? 1 : 0;
    }
  }
  bool Black(int32_t x, int32_t y) const { return black_[Index(x, y)] != 0; }

 private:
  size_t Index(int32_t x, int32_t y) const { return size_t((y + 1) * (width_ + 2) + x + 1); }
  int32_t width_;
  std::vector<uint8_t> black_;
};

}  // namespace

std::vector<uint8_t> CellRenderer::ReversedCells(const device::DisplayImage& image,
                                                 const std::vector<uint8_t>& patterns) const {
  const int32_t cellHeight = CellHeight(style_);
  const Grid grid(image);
  auto at = [&](int32_t column, int32_t row) { return size_t(row * columns_ + column); };
  auto inside = [&](int32_t column, int32_t row) {
    return column >= 0 && row >= 0 && column < columns_ && row < rows_;
  };
  // A cell's pixels as bits: pixel i is (i % 2, i / 2) in the cell.
  auto pixelCount = [&](int32_t row) {
    return 2 * std::min(cellHeight, image.height - row * cellHeight);
  };
  auto blackBits = [&](int32_t column, int32_t row) {
    uint32_t bits = 0;
    for (int32_t i = 0; i < pixelCount(row); ++i) {
      if (grid.Black(column * 2 + i % 2, row * cellHeight + i / 2)) bits |= 1u << i;
    }
    return bits;
  };
  // The black piece (8-connected within the cell) holding the lowest pixel of `bits`; within two
  // columns, pixels touch when their rows do.
  auto piece = [&](uint32_t bits, int32_t row) {
    uint32_t grown = bits & (~bits + 1);
    for (uint32_t last = 0; last != grown;) {
      last = grown;
      for (int32_t i = 0; i < pixelCount(row); ++i) {
        if ((last >> i & 1) == 0) continue;
        const int32_t first = std::max(0, i / 2 - 1) * 2;
        const int32_t end = std::min(pixelCount(row), (i / 2 + 2) * 2);
        grown |= bits & ((1u << end) - (1u << first));
      }
    }
    return grown;
  };

  // The cells of black mass.
  std::vector<uint8_t> mass(patterns.size(), 0);
  // Black areas: the cell and its row on either side mostly black, and so the row above or below.
  for (int32_t row = 0; row < rows_; ++row) {
    for (int32_t column = 0; column < columns_; ++column) {
      if (InDarkArea(patterns, column, row) &&
          (InDarkArea(patterns, column, row - 1) || InDarkArea(patterns, column, row + 1)))
        mass[at(column, row)] = 1;
    }
  }
  // Solid parts: pixels black with their eight neighbours, beside two more such pixels. Where two
  // strokes of a bold letter meet there are at most two in a line, so letters stay dots.
  std::vector<uint8_t> solid(size_t(image.width * image.height), 0);
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      bool all = true;
      for (int32_t dy = -1; dy <= 1 && all; ++dy) {
        for (int32_t dx = -1; dx <= 1 && all; ++dx) all = grid.Black(x + dx, y + dy);
      }
      solid[size_t(y * image.width + x)] = all ? 1 : 0;
    }
  }
  auto isSolid = [&](int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < image.width && y < image.height &&
           solid[size_t(y * image.width + x)] != 0;
  };

  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      if (!isSolid(x, y)) continue;
      int32_t around = 0;
      for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx)
          around += (dx != 0 || dy != 0) && isSolid(x + dx, y + dy);
      }
      if (around >= 2) mass[at(x / 2, y / cellHeight)] = 1;
    }
  }
  // How a cell's black meets the mass: the black pixel pairs across its border into black pixels
  // of mass cells, and whether each black piece of the cell has such a pair.
  struct Contact {
    int32_t pairs = 0;
    bool everyPiece = true;
    uint32_t touching = 0;  // the cell's pixels with such a pair
  };
  auto massPixel = [&](int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return false;
    return grid.Black(x, y) && mass[at(x / 2, y / cellHeight)] != 0;
  };
  auto contact = [&](int32_t column, int32_t row) {
    const int32_t height = pixelCount(row) / 2;
    const uint32_t black = blackBits(column, row);
    Contact result;
    uint32_t& touching = result.touching;
    for (int32_t i = 0; i < 2 * height; ++i) {
      if ((black >> i & 1) == 0) continue;
      const int32_t x = column * 2 + i % 2;
      const int32_t y = row * cellHeight + i / 2;
      const int32_t pairs =
          (i % 2 == 0 && massPixel(x - 1, y)) + (i % 2 == 1 && massPixel(x + 1, y)) +
          (i / 2 == 0 && massPixel(x, y - 1)) + (i / 2 == height - 1 && massPixel(x, y + 1));
      if (pairs > 0) touching |= 1u << i;
      result.pairs += pairs;
    }
    for (uint32_t left = black; left != 0;) {
      const uint32_t part = piece(left, row);
      if ((part & touching) == 0) result.everyPiece = false;
      left &= ~part;
    }
    return result;
  };
  auto blackAtLeast = [&](int32_t column, int32_t row, int32_t eighths) {
    return std::popcount(patterns[at(column, row)]) * 8 >= CellPixels(row) * eighths;
  };

  // A mostly black cell whose every black piece joins the mass belongs to it: the mass spreads
  // through a figure's body, not across the white line round a letter or a box.
  auto grow = [&](int32_t column, int32_t row) {
    if (mass[at(column, row)] != 0 || !blackAtLeast(column, row, 5)) return false;
    const Contact joined = contact(column, row);
    if (joined.pairs == 0 || !joined.everyPiece) return false;
    mass[at(column, row)] = 1;
    return true;
  };
  std::vector<std::pair<int32_t, int32_t>> work;
  for (int32_t row = 0; row < rows_; ++row) {
    for (int32_t column = 0; column < columns_; ++column) work.emplace_back(column, row);
  }
  while (!work.empty()) {
    const auto [column, row] = work.back();
    work.pop_back();
    if (!grow(column, row)) continue;
    for (const auto& [dc, dr] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
      if (inside(column + dc, row + dr)) work.emplace_back(column + dc, row + dr);
    }
  }

  // The rim: a cell at least 3/8 black, every piece of it joined to the mass, by two pixel pairs
  // or more, so that a round edge is drawn whole and not as a ragged row of dots and blocks.
  std::vector<uint8_t> reversed = mass;
  for (int32_t row = 0; row < rows_; ++row) {
    for (int32_t column = 0; column < columns_; ++column) {
      if (mass[at(column, row)] != 0 || !blackAtLeast(column, row, 3)) continue;
      const Contact joined = contact(column, row);
      if (joined.pairs >= 2 && joined.everyPiece) reversed[at(column, row)] = 1;
    }
  }
  return reversed;
}

bool CellRenderer::Reversed(const device::DisplayImage& image, int32_t column, int32_t row) const {
  return ReversedCells(image, Patterns(image))[size_t(row * columns_ + column)] != 0;
}

std::string CellRenderer::Render(const device::DisplayImage& image) {
  std::string out;
  const uint8_t allDots = style_ == CellStyle::Braille ? 0xff : 0x0f;
  // The cursor's position after the last cell written, so that runs of changed cells need one
  // move only; and whether reverse video is on (cursor moves leave it as it is).
  int32_t cursorRow = -1;
  int32_t cursorColumn = -1;
  bool reverse = false;
  const std::vector<uint8_t> patterns = Patterns(image);
  const std::vector<uint8_t> reversedCells = ReversedCells(image, patterns);
  for (int32_t row = 0; row < rows_; ++row) {
    for (int32_t column = 0; column < columns_; ++column) {
      const size_t at = static_cast<size_t>(row * columns_ + column);
      const uint8_t pattern = patterns[at];
      const bool reversed = reversedCells[at] != 0;
      const uint16_t shown = uint16_t(pattern | (reversed ? 0x100 : 0));
      if (drawn_ && cells_[at] == shown) continue;
      cells_[at] = shown;
      if (out.empty()) out += colours_.empty() ? kLcdColours : colours_.c_str();
      if (row != cursorRow || column != cursorColumn) {
        AppendMove(&out, originRow_ + row, originColumn_ + column);
      }
      if (reversed != reverse) out += reversed ? kReverseOn : kReverseOff;
      reverse = reversed;
      // In reverse video the dots are pale and the rest dark: the white pixels become the dots.
      out += CellText(style_, reversed ? uint8_t(~pattern & allDots) : pattern);
      cursorRow = row;
      cursorColumn = column + 1;
    }
  }
  drawn_ = true;
  if (!out.empty()) out += kResetColours;
  return out;
}
