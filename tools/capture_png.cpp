// capture_png: a terminal capture with its attributes (tmux capture-pane -e) drawn as a PNG,
// the way a terminal font draws it: braille as 2 x 4 round-ish dots with gaps between them,
// quadrant blocks filling their cell, other text as a grey bar. For looking at what the terminal
// host's picture looks like on a screen without a terminal at hand.
//
//   tmux capture-pane -e -N -p -t PANE | capture_png OUT.png   (-N keeps trailing blank cells)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "host/common/output_file.h"
#include "host/media/picture_files.h"

namespace {

// Reads a whole capture from standard input, turns it into glyphs that each carry their own
// colours, and paints those into an RGB buffer that is written as a PNG. The work takes two
// passes, because the picture's size is known only when the last line has been read. In the first
// pass main decodes UTF-8 and hands colour sequences to ApplySgr, which updates one running
// Attributes value; every glyph stores a copy of it. In the second pass Canvas draws each glyph
// from its column, row and copied attributes alone.
constexpr int32_t kCellWidth = 8;
// The cell size is tied to the drawing in Cell: braille needs two places of 4 pixels across and
// four down, and the quadrant blocks need both sides to be even.
constexpr int32_t kCellHeight = 16;
constexpr uint32_t kDefaultForeground = 0xd0d0d0;
constexpr uint32_t kDefaultBackground = 0x101010;

// The xterm 256-colour palette.
uint32_t Palette(int32_t index) {
  static constexpr uint32_t kBasic[16] = {
      0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd, 0x00cdcd, 0xe5e5e5,
      0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00, 0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff};
  if (index < 16) return kBasic[index];
  if (index >= 232) {
    // The grey ramp runs in steps of 10, from 8 at index 232 to 238 at index 255.
    const uint32_t grey = uint32_t(8 + 10 * (index - 232));
    return grey << 16 | grey << 8 | grey;
  }
  // The colour cube counts in base 6, red highest. Index 208 gives i = 192, so the digits are 5, 2
  // and 0, the levels 255, 135 and 0, and the colour 0xff8700.
  const int32_t i = index - 16;
  auto level = [](int32_t v) { return uint32_t(v == 0 ? 0 : 55 + 40 * v); };
  return level(i / 36) << 16 | level(i / 6 % 6) << 8 | level(i % 6);
}

// Reverse is kept as a flag and the colours are swapped only when a cell is drawn, so a colour
// code that arrives while reverse is on still sets the right one of the two.
struct Attributes {
  uint32_t foreground = kDefaultForeground;
  uint32_t background = kDefaultBackground;
  bool reverse = false;
};

// Applies the parameters of one colour sequence from left to right on top of what *at already
// holds, so "0;7" clears everything and then turns reverse on. Numbers that match no case change
// nothing.
void ApplySgr(const std::string& codes, Attributes* at) {
  std::vector<int32_t> values;
  std::istringstream in(codes);
  for (std::string code; std::getline(in, code, ';');) values.push_back(std::atoi(code.c_str()));
  // A sequence with no parameters means a reset, the same as a single 0.
  if (values.empty()) values.push_back(0);
  for (size_t i = 0; i < values.size(); ++i) {
    const int32_t v = values[i];
    if (v == 0) *at = Attributes{};
    if (v == 7) at->reverse = true;
    if (v == 27) at->reverse = false;
    if (v == 39) at->foreground = kDefaultForeground;
    if (v == 49) at->background = kDefaultBackground;
    if (v >= 30 && v <= 37) at->foreground = Palette(v - 30);
    if (v >= 40 && v <= 47) at->background = Palette(v - 40);
    if ((v == 38 || v == 48) && i + 2 < values.size() && values[i + 1] == 5) {
      (v == 38 ? at->foreground : at->background) = Palette(values[i + 2]);
      // Steps over the 5 and the palette index, which would otherwise be read as codes of their
      // own: the 7 in "38;5;7" would turn reverse on.
      i += 2;
    }
  }
}

// Pixels lie row by row, three bytes each. The buffer starts as 0x10 in every byte, which equals
// kDefaultBackground, so places that get no glyph, such as the rest of a short line, look like
// empty cells. The two must change together.
class Canvas {
 public:
  Canvas(int32_t columns, int32_t rows)
      : width_(columns * kCellWidth),
        height_(rows * kCellHeight),
        rgb_(size_t(width_ * height_ * 3), 0x10) {}
  // Does no clipping: the rectangle has to lie inside the canvas.
  void Fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
    for (int32_t j = y; j < y + h; ++j) {
      for (int32_t i = x; i < x + w; ++i) {
        uint8_t* p = &rgb_[size_t((j * width_ + i) * 3)];
        p[0] = uint8_t(colour >> 16);
        p[1] = uint8_t(colour >> 8);
        p[2] = uint8_t(colour);
      }
    }
  }
  // One character cell at (column, row).
  void Cell(int32_t column, int32_t row, uint32_t code, const Attributes& at) {
    const uint32_t ink = at.reverse ? at.background : at.foreground;
    const uint32_t paper = at.reverse ? at.foreground : at.background;
    const int32_t x = column * kCellWidth;
    const int32_t y = row * kCellHeight;
    // The paper goes down first over the whole cell, so the cases below only add ink, and a blank
    // character needs no more than this.
    Fill(x, y, kCellWidth, kCellHeight, paper);
    if (code >= 0x2800 && code <= 0x28ff) {
      // Bit numbers of the braille block by dot row and column; the lowest row has the two highest
      // bits. U+2841 has bits 0 and 6 set, which are the top and bottom dots on the left.
      static constexpr int32_t kBit[4][2] = {{0, 3}, {1, 4}, {2, 5}, {6, 7}};
      for (int32_t dy = 0; dy < 4; ++dy) {
        for (int32_t dx = 0; dx < 2; ++dx) {
          if (((code - 0x2800) >> kBit[dy][dx] & 1) == 0) continue;
          // A round dot: 3 x 3 with its corners half way to the paper, in a 4 x 4 place.
          const int32_t px = x + dx * 4 + 1;
          const int32_t py = y + dy * 4 + 1;
          // The mixed square must come before the two bars of full ink, which cover all of it but
          // the corners.
          Fill(px, py, 3, 3, Mix(ink, paper));
          Fill(px + 1, py, 1, 3, ink);
          Fill(px, py + 1, 3, 1, ink);
        }
      }
      return;
    }
    // The index is a mask of filled quarters: bit 0 upper left, 1 upper right, 2 lower left, 3
    // lower right. Index 9 is thus upper left with lower right, U+259A. The order of the table
    // carries this meaning.
    static constexpr uint32_t kQuadrant[16] = {0x0020, 0x2598, 0x259D, 0x2580, 0x2596, 0x258C,
                                               0x259E, 0x259B, 0x2597, 0x259A, 0x2590, 0x259C,
                                               0x2584, 0x2599, 0x259F, 0x2588};
    for (int32_t pattern = 0; pattern < 16; ++pattern) {
      if (kQuadrant[pattern] != code) continue;
      for (int32_t q = 0; q < 4; ++q) {
        if ((pattern >> q & 1) != 0) {
          Fill(x + (q % 2) * kCellWidth / 2, y + (q / 2) * kCellHeight / 2, kCellWidth / 2,
               kCellHeight / 2, ink);
        }
      }
      return;
    }
    if (code != ' ') Fill(x + 1, y + 5, kCellWidth - 2, kCellHeight - 10, Mix(ink, paper));  // text
  }
  std::vector<uint8_t> Png() const { return EncodePngRgb(width_, height_, rgb_); }

 private:
  // Averages each 8-bit channel on its own, so no carry runs into the next one: 0xd0 and 0x10 give
  // 0x70.
  static uint32_t Mix(uint32_t a, uint32_t b) {
    uint32_t out = 0;
    for (int32_t shift = 0; shift < 24; shift += 8) {
      out |= (((a >> shift & 0xff) + (b >> shift & 0xff)) / 2) << shift;
    }
    return out;
  }
  int32_t width_;
  int32_t height_;
  std::vector<uint8_t> rgb_;
};

struct Glyph {
  int32_t column;
  int32_t row;
  uint32_t code;
  Attributes attributes;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: capture_png OUT.png < capture\n");
    return 2;
  }
  const std::string text((std::istreambuf_iterator<char>(std::cin)),
                         std::istreambuf_iterator<char>());
  std::vector<Glyph> glyphs;
  // Starts at 1 so that a capture of nothing but line ends still has a width.
  int32_t columns = 1;
  int32_t rows = 0;
  Attributes at;  // tmux carries attributes over line ends
  int32_t column = 0;
  for (size_t i = 0; i < text.size();) {
    const auto c = uint8_t(text[i]);
    if (c == '\n') {
      ++rows;
      column = 0;
      ++i;
      continue;
    }
    if (c == 0x1b && i + 1 < text.size() && text[i + 1] == '[') {
      size_t end = i + 2;
      while (end < text.size() && (uint8_t(text[end]) < 0x40 || uint8_t(text[end]) > 0x7e)) ++end;
      if (end < text.size() && text[end] == 'm') ApplySgr(text.substr(i + 2, end - i - 2), &at);
      // When the sequence is cut off by the end of the text, this lands past the end and the loop
      // stops.
      i = end + 1;
      continue;
    }
    // The lead byte tells the length and gives the top bits, and each following byte adds six: E2
    // A0 81 becomes 0x2, 0xA0, then 0x2801.
    uint32_t code = c;
    size_t length = 1;
    if (c >= 0xf0) {
      code = c & 0x07;
      length = 4;
    } else if (c >= 0xe0) {
      code = c & 0x0f;
      length = 3;
    } else if (c >= 0xc0) {
      code = c & 0x1f;
      length = 2;
    }
    for (size_t k = 1; k < length && i + k < text.size(); ++k)
      code = code << 6 | (text[i + k] & 0x3f);
    i += length;
    glyphs.push_back({column, rows, code, at});
    columns = std::max(columns, ++column);
  }
  // Counts a last line that has no line end; after a final line end the column is 0 and no empty
  // row is added.
  if (column > 0) ++rows;
  if (rows == 0) {
    std::fprintf(stderr, "capture_png: the capture is empty\n");
    return 2;
  }
  Canvas canvas(columns, rows);
  for (const Glyph& g : glyphs) canvas.Cell(g.column, g.row, g.code, g.attributes);
  std::string error;
  if (!WriteFileBytes(argv[1], canvas.Png(), &error)) {
    std::fprintf(stderr, "capture_png: %s\n", error.c_str());
    return 2;
  }
  return 0;
}
