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

bool CellRenderer::Reversed(const std::vector<uint8_t>& patterns, int32_t column,
                            int32_t row) const {
  // A cell black all but a dot is black mass (a figure's cap, boots, body), drawn solid
  // wherever it is, so small figures weigh as much as large ones.
  const int32_t black = std::popcount(patterns[static_cast<size_t>(row * columns_ + column)]);
  if (black * 8 >= CellPixels(row) * 7) return true;
  if (InDarkArea(patterns, column, row) &&
      (InDarkArea(patterns, column, row - 1) || InDarkArea(patterns, column, row + 1)))
    return true;
  // The edge of a black figure on white (a walker's dome): mostly black, between mostly black
  // cells above and below, in an area mostly black round it.
  auto area = [&](int32_t r) {
    return Dark(patterns, column - kDarkReach, column + kDarkReach, r);
  };
  return black * 8 >= CellPixels(row) * 5 && area(row) && (area(row - 1) || area(row + 1)) &&
         Dark(patterns, column, column, row - 1) && Dark(patterns, column, column, row + 1);
}

bool CellRenderer::Reversed(const device::DisplayImage& image, int32_t column, int32_t row) const {
  return Reversed(Patterns(image), column, row);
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
  for (int32_t row = 0; row < rows_; ++row) {
    for (int32_t column = 0; column < columns_; ++column) {
      const size_t at = static_cast<size_t>(row * columns_ + column);
      const uint8_t pattern = patterns[at];
      const bool reversed = Reversed(patterns, column, row);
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
