// The terminal picture (braille and block cells, redrawing only what changed) and the decoding of
// terminal input into the handheld's keys.
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/terminal/cell_renderer.h"
#include "host/terminal/key_decoder.h"

namespace {

device::DisplayImage Blank(int32_t width, int32_t height) {
  device::DisplayImage image;
  image.width = width;
  image.height = height;
  image.pixels.assign(size_t(width * ColumnBytes(height)), 0);
  return image;
}

void SetPixel(device::DisplayImage* image, int32_t x, int32_t y) {
  SetColumnPixel(image->pixels.data(), image->height, x, y, true);
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(CellRenderer, GridCoversBothDisplaysIncludingThePartialBottomRow) {
  EXPECT_EQ(CellRenderer(CellStyle::Braille, 160, 160).Columns(), 80);
  EXPECT_EQ(CellRenderer(CellStyle::Braille, 160, 160).Rows(), 40);
  EXPECT_EQ(CellRenderer(CellStyle::Braille, 132, 65).Columns(), 66);
  EXPECT_EQ(CellRenderer(CellStyle::Braille, 132, 65).Rows(), 17);
  EXPECT_EQ(CellRenderer(CellStyle::Blocks, 132, 65).Rows(), 33);

  // The last pixel row of the small display lands alone in the top dots of row 16.
  CellRenderer renderer(CellStyle::Braille, 132, 65);
  device::DisplayImage image = Blank(132, 65);
  SetPixel(&image, 131, 64);
  EXPECT_EQ(renderer.Pattern(image, 65, 16), 0x08);  // dot 4: top right
}

TEST(CellRenderer, EachPixelOfACellHasItsOwnDot) {
  struct Case {
    CellStyle style;
    int32_t x, y;
    const char* text;
  };
  const Case cases[] = {
      {CellStyle::Braille, 0, 0, "\u2801"}, {CellStyle::Braille, 0, 1, "\u2802"},
      {CellStyle::Braille, 0, 2, "\u2804"}, {CellStyle::Braille, 1, 0, "\u2808"},
      {CellStyle::Braille, 1, 1, "\u2810"}, {CellStyle::Braille, 1, 2, "\u2820"},
      {CellStyle::Braille, 0, 3, "\u2840"}, {CellStyle::Braille, 1, 3, "\u2880"},
      {CellStyle::Blocks, 0, 0, "\u2598"},  {CellStyle::Blocks, 1, 0, "\u259D"},
      {CellStyle::Blocks, 0, 1, "\u2596"},  {CellStyle::Blocks, 1, 1, "\u2597"},
  };
  for (const Case& c : cases) {
    CellRenderer renderer(c.style, 160, 160);
    device::DisplayImage image = Blank(160, 160);
    // The same place in the cell at column 3, row 2, so the cell's origin is used too.
    SetPixel(&image, 6 + c.x, CellRenderer::CellHeight(c.style) * 2 + c.y);
    const uint8_t pattern = renderer.Pattern(image, 3, 2);
    EXPECT_EQ(CellRenderer::CellText(c.style, pattern), c.text) << c.x << "," << c.y;
    EXPECT_EQ(renderer.Pattern(image, 2, 2), 0);
  }
  EXPECT_EQ(CellRenderer::CellText(CellStyle::Blocks, 15), "\u2588");
  EXPECT_EQ(CellRenderer::CellText(CellStyle::Blocks, 3), "\u2580");
  EXPECT_EQ(CellRenderer::CellText(CellStyle::Braille, 0xff), "\u28FF");
}

TEST(CellRenderer, RedrawsOnlyTheCellsThatChanged) {
  CellRenderer renderer(CellStyle::Braille, 160, 160);
  renderer.SetOrigin(5, 10);
  device::DisplayImage image = Blank(160, 160);
  const std::string first = renderer.Render(image);
  EXPECT_EQ(Count(first, "\u2800"), 80u * 40u);  // every cell, blank or not, the first time
  EXPECT_EQ(renderer.Render(image), "");         // nothing changed, nothing written

  SetPixel(&image, 20, 8);     // cell (10, 2)
  SetPixel(&image, 22, 8);     // cell (11, 2): continues the run, no second cursor move
  SetPixel(&image, 159, 159);  // cell (79, 39)
  const std::string second = renderer.Render(image);
  EXPECT_EQ(Count(second, "\u2801"), 2u);
  EXPECT_EQ(Count(second, "\u2880"), 1u);
  EXPECT_EQ(Count(second, "\x1b[8;21H"), 1u);   // origin row 5 + 2, column 10 + 10, 1-based
  EXPECT_EQ(Count(second, "\x1b[45;90H"), 1u);  // the bottom right cell
  EXPECT_EQ(Count(second, "H"), 2u);            // and no other move
  EXPECT_EQ(second.substr(second.size() - 4), "\x1b[0m");

  renderer.Invalidate();
  EXPECT_EQ(Count(renderer.Render(image), "\u2800"), 80u * 40u - 3u);
}

// A terminal screen that understands what Render writes: cursor moves, the SGR codes 0, 7 and 27,
// braille and quadrant characters. Pixel reads a cell's pixel back as the eye sees it: a dot is
// dark unless the cell is in reverse video.
class Screen {
 public:
  Screen(CellStyle style, int32_t columns, int32_t rows)
      : style_(style), columns_(columns), cells_(size_t(columns * rows)) {}

  void Apply(const std::string& bytes) {
    for (size_t at = 0; at < bytes.size();) {
      if (bytes[at] == '\x1b') {
        const size_t end = bytes.find_first_of("Hm", at);
        const std::string codes = bytes.substr(at + 2, end - at - 2);
        if (bytes[end] == 'H') {
          row_ = std::atoi(codes.c_str()) - 1;
          column_ = std::atoi(codes.c_str() + codes.find(';') + 1) - 1;
        } else {
          for (size_t from = 0; from <= codes.size();) {
            const size_t semicolon = std::min(codes.find(';', from), codes.size());
            const std::string code = codes.substr(from, semicolon - from);
            if (code == "0" || code == "27") reverse_ = false;
            if (code == "7") reverse_ = true;
            from = semicolon + 1;
          }
        }
        at = end + 1;
        continue;
      }
      // Three bytes of UTF-8, or a space.
      uint8_t pattern = 0;
      if (bytes[at] == ' ') {
        at += 1;
      } else {
        const uint32_t code = (uint32_t(uint8_t(bytes[at])) & 0x0F) << 12 |
                              (uint32_t(uint8_t(bytes[at + 1])) & 0x3F) << 6 |
                              (uint32_t(uint8_t(bytes[at + 2])) & 0x3F);
        at += 3;
        pattern = style_ == CellStyle::Braille ? uint8_t(code - 0x2800) : Quadrant(code);
      }
      cells_.at(size_t(row_ * columns_ + column_)) = {pattern, reverse_};
      ++column_;
    }
  }
  bool Pixel(int32_t x, int32_t y) const {
    static constexpr int32_t kBrailleBit[4][2] = {{0, 3}, {1, 4}, {2, 5}, {6, 7}};
    const int32_t height = CellRenderer::CellHeight(style_);
    const Cell& cell = cells_.at(size_t((y / height) * columns_ + x / 2));
    const int32_t bit =
        style_ == CellStyle::Braille ? kBrailleBit[y % 4][x % 2] : (y % 2) * 2 + x % 2;
    return (((cell.pattern >> bit) & 1) != 0) != cell.reverse;
  }
  bool Reversed(int32_t column, int32_t row) const {
    return cells_.at(size_t(row * columns_ + column)).reverse;
  }

 private:
  struct Cell {
    uint8_t pattern = 0;
    bool reverse = false;
  };
  static uint8_t Quadrant(uint32_t code) {
    static constexpr uint32_t kQuadrant[16] = {0x0020, 0x2598, 0x259D, 0x2580, 0x2596, 0x258C,
                                               0x259E, 0x259B, 0x2597, 0x259A, 0x2590, 0x259C,
                                               0x2584, 0x2599, 0x259F, 0x2588};
    for (uint8_t pattern = 0; pattern < 16; ++pattern) {
      if (kQuadrant[pattern] == code) return pattern;
    }
    ADD_FAILURE() << "not a quadrant: " << code;
    return 0;
  }
  CellStyle style_;
  int32_t columns_;
  std::vector<Cell> cells_;
  int32_t row_ = 0;
  int32_t column_ = 0;
  bool reverse_ = false;
};

// Black rectangles on white: x, y, width, height.
struct Box {
  int32_t x, y, w, h;
};
device::DisplayImage Boxes(std::initializer_list<Box> boxes, int32_t width = 160,
                           int32_t height = 160) {
  device::DisplayImage image = Blank(width, height);
  for (const Box& box : boxes) {
    for (int32_t y = box.y; y < box.y + box.h; ++y) {
      for (int32_t x = box.x; x < box.x + box.w; ++x) SetPixel(&image, x, y);
    }
  }
  return image;
}

TEST(CellRenderer, BlackAreasAndBlackMassAreDrawnInReverseVideoAndTextOnWhiteIsNot) {
  struct Case {
    const char* what;
    device::DisplayImage image;
    int32_t column, row;
    bool reversed;
  };
  // A menu's highlight: a black bar 12 pixels high with white letters cut out of it.
  device::DisplayImage bar = Boxes({{0, 40, 160, 12}});
  for (int32_t x = 10; x < 60; x += 4) {
    for (int32_t y = 42; y < 50; ++y)
      bar.pixels[size_t(x * 20 + y / 8)] &= uint8_t(~(1u << (y % 8)));
  }
  // A banner: a white box on black ground, its first letter's strokes one and three pixels in.
  device::DisplayImage box = Boxes({{0, 16, 160, 24}});
  for (int32_t y = 24; y < 32; ++y) {
    for (int32_t x = 40; x < 90; ++x) {
      if (x != 41 && x != 43) box.pixels[size_t(x * 20 + y / 8)] &= uint8_t(~(1u << (y % 8)));
    }
  }
  const Case cases[] = {
      {"inside a black bar", bar, 10, 11, true},
      {"a white letter's cell on the bar", bar, 5, 11, true},
      {"a cell the bar covers in part", bar, 10, 12, true},
      {"white above the bar", bar, 10, 9, false},
      {"a letter's stroke on white", Boxes({{41, 20, 1, 4}, {42, 22, 1, 1}}), 20, 5, false},
      // A bold letter's stroke filling whole cells is line art like any other stroke.
      {"a two-pixel stroke filling its cells", Boxes({{20, 20, 2, 16}}), 10, 6, false},
      {"a cell black but for two dots", Boxes({{20, 20, 2, 3}}), 10, 5, false},
      {"a half black cell row", Boxes({{0, 20, 160, 2}}), 40, 5, false},
      {"two black cell rows", Boxes({{0, 20, 160, 8}}), 40, 5, true},
      {"a white box's first letter on black ground", box, 20, 6, false},
      {"the black ground beside the box", box, 19, 6, true},
      {"the small display's one-pixel last row", Boxes({{0, 56, 132, 9}}, 132, 65), 30, 16, true},
  };
  for (const Case& c : cases) {
    CellRenderer renderer(CellStyle::Braille, c.image.width, c.image.height);
    EXPECT_EQ(renderer.Reversed(c.image, c.column, c.row), c.reversed) << c.what;
  }

  // A reversed cell is its white dots: none in a black cell, the letter's in the bar.
  CellRenderer renderer(CellStyle::Braille, 160, 160);
  const std::string out = renderer.Render(bar);
  EXPECT_NE(out.find("\x1b[11;1H\x1b[7m\u2800\u2800\u2800\u2800\u2800\u2844"), std::string::npos);
}

// ASCII art ('#' black) drawn on a white picture with its top left corner at (x0, y0).
device::DisplayImage Art(const std::vector<std::string>& rows, int32_t x0, int32_t y0,
                         device::DisplayImage image = Blank(160, 160)) {
  for (size_t y = 0; y < rows.size(); ++y) {
    for (size_t x = 0; x < rows[y].size(); ++x) {
      if (rows[y][x] == '#') SetPixel(&image, x0 + int32_t(x), y0 + int32_t(y));
    }
  }
  return image;
}

// The game's figures as the LCD shows them: the hero in the air, and a walker.
const std::vector<std::string> kHero = {"..#####....", ".########..", "###########", "##...#.#...",
                                        "#.#..#..#..", "#.#.....##.", ".#...####..", "..#.....#..",
                                        "..######...", ".#.####.#..", "#.######.#.", "#.######.#.",
                                        ".#.#..#.#..", "..##..##...", ".###..###..", "####..####."};
const std::vector<std::string> kWalker = {
    "......####......", "....########....", "...##########...", "..############..",
    ".###...##...###.", ".###.#.##.#.###.", "####.#.##.#.####", "####...##...####",
    "################", "################", ".##############.", "....########....",
    ".....######.....", "....###.######..", "...####.#######.", "...####.#######."};

// The share of a picture's black pixels that lie in cells drawn in reverse video: how solid a
// figure reads in a font whose braille dots are small and sparse.
double SolidShare(const device::DisplayImage& image) {
  CellRenderer renderer(CellStyle::Braille, image.width, image.height);
  const std::vector<uint8_t> reversed = renderer.ReversedCells(image);
  int32_t black = 0;
  int32_t solid = 0;
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      if (!image.Pixel(x, y)) continue;
      ++black;
      solid += reversed[size_t((y / 4) * renderer.Columns() + x / 2)];
    }
  }
  return double(solid) / black;
}

TEST(CellRenderer, FiguresReadAsSolidShapesWhereverTheCellGridFallsOnThem) {
  // The eight ways the 2 x 4 cell grid can fall on a figure.
  for (int32_t dy = 0; dy < 4; ++dy) {
    for (int32_t dx = 0; dx < 2; ++dx) {
      SCOPED_TRACE(testing::Message() << "offset " << dx << "," << dy);
      // The small hero weighs like the walker beside him: most of his black is drawn solid, not
      // as the faint dots of line art.
      EXPECT_GT(SolidShare(Art(kHero, 40 + dx, 40 + dy)), 0.5);
      EXPECT_GT(SolidShare(Art(kWalker, 40 + dx, 40 + dy)), 0.85);

      // The walker's dome is one shape: no mostly black cell of it is drawn solid beside a
      // mostly black cell drawn as dots.
      const device::DisplayImage walker = Art(kWalker, 40 + dx, 40 + dy);
      CellRenderer renderer(CellStyle::Braille, 160, 160);
      const std::vector<uint8_t> reversed = renderer.ReversedCells(walker);
      auto mostlyBlack = [&](int32_t column, int32_t row) {
        return std::popcount(renderer.Pattern(walker, column, row)) >= 5;
      };
      for (int32_t row = 9; row < 16; ++row) {
        for (int32_t column = 19; column < 28; ++column) {
          for (const auto& [c, r] : {std::pair{column + 1, row}, {column, row + 1}}) {
            if (mostlyBlack(column, row) && mostlyBlack(c, r)) {
              EXPECT_EQ(reversed[size_t(row * 80 + column)], reversed[size_t(r * 80 + c)])
                  << "cells " << column << "," << row << " and " << c << "," << r;
            }
          }
        }
      }
    }
  }
}

TEST(CellRenderer, LettersAndOutlinesStayDotsBesideBlackMass) {
  // The title's bold letters, two-pixel strokes: where the strokes meet they make small solid
  // corners, which are not a figure's mass.
  const std::vector<std::string> bold = {"##................###########.........####",
                                         "##...............############........######",
                                         "##...............###................###..###",
                                         "##...............##................###....###",
                                         "##...............##...............###......###",
                                         "##...............###..............##........##",
                                         "##...............##########.......##........##",
                                         "##...............##########.......###......###",
                                         "##...............###..............############",
                                         "##...............##...............############",
                                         "##...............##...............###......###",
                                         "##...............##...............##........##",
                                         "##...............##...............##........##",
                                         "###..............###..............##........##",
                                         "############.....############.....##........##",
                                         ".###########......###########.....##........##"};
  // A block with its outline one white pixel off it, and the ground below a white line with a
  // letter's foot just above the line (the banner's bottom row over the ground).
  std::vector<std::string> block(14, "#............#");
  block.front() = block.back() = std::string(14, '#');
  for (size_t y = 2; y < 12; ++y) block[y].replace(2, 10, std::string(10, '#'));
  const std::vector<std::string> foot = {
      "..........#.........#.........", "..........#.........#.........",
      "..............................", "##############################",
      "##############################", "##############################"};
  for (int32_t dy = 0; dy < 4; ++dy) {
    for (int32_t dx = 0; dx < 2; ++dx) {
      SCOPED_TRACE(testing::Message() << "offset " << dx << "," << dy);
      CellRenderer renderer(CellStyle::Braille, 160, 160);
      EXPECT_EQ(SolidShare(Art(bold, 40 + dx, 40 + dy)), 0.0);

      const device::DisplayImage blocked = Art(block, 40 + dx, 40 + dy);
      const std::vector<uint8_t> reversed = renderer.ReversedCells(blocked);
      for (int32_t row = 0; row < 40; ++row) {
        for (int32_t column = 0; column < 80; ++column) {
          // A cell holding only outline pixels: none of the block's inside.
          bool outline = false;
          bool inside = false;
          for (int32_t y = row * 4; y < row * 4 + 4; ++y) {
            for (int32_t x = column * 2; x < column * 2 + 2; ++x) {
              const int32_t bx = x - 40 - dx;
              const int32_t by = y - 40 - dy;
              if (!blocked.Pixel(x, y)) continue;
              (bx >= 2 && bx < 12 && by >= 2 && by < 12 ? inside : outline) = true;
            }
          }
          // The outline's corners may join the block's edge where they share a cell with it.
          const bool corner = (column * 2 < 44 + dx || column * 2 >= 50 + dx) &&
                              (row * 4 < 44 + dy || row * 4 >= 50 + dy);
          if (outline && !inside && !corner) {
            EXPECT_EQ(reversed[size_t(row * 80 + column)], 0) << column << "," << row;
          }
        }
      }

      // The ground is a black area; the letters' feet above it stay dots.
      const device::DisplayImage ground =
          Art(foot, 40 + dx, 140 + dy, Boxes({{0, 143 + dy, 160, 17 - dy}}));
      const std::vector<uint8_t> groundCells = renderer.ReversedCells(ground);
      for (int32_t x : {50, 60}) {
        const int32_t column = (x + dx) / 2;
        const int32_t row = (140 + dy) / 4;
        EXPECT_EQ(groundCells[size_t(row * 80 + column)], 0) << "the foot at " << x;
      }
    }
  }
}

TEST(CellRenderer, ReverseVideoSwitchesOnlyWhereItChangesAndThePictureStaysExact) {
  // Two cell rows black but for a white stretch in the middle: reverse video goes on, off, on
  // along the first row and stays on into the second.
  CellRenderer renderer(CellStyle::Braille, 160, 160);
  device::DisplayImage image = Boxes({{0, 0, 40, 8}, {120, 0, 40, 8}});
  Screen screen(CellStyle::Braille, 80, 40);
  std::string out = renderer.Render(image);
  screen.Apply(out);
  EXPECT_EQ(Count(out, "\x1b[7m"), 3u);
  EXPECT_EQ(Count(out, "\x1b[27m"), 3u);
  EXPECT_EQ(out.substr(out.size() - 4), "\x1b[0m");
  for (int32_t column : {0, 19, 60, 79}) EXPECT_TRUE(screen.Reversed(column, 1)) << column;
  for (int32_t column : {20, 59}) EXPECT_FALSE(screen.Reversed(column, 1)) << column;

  // Only the first row's top half stays black: no longer two rows of black, it is drawn again
  // as dots on pale.
  image = Boxes({{0, 0, 40, 2}, {120, 0, 40, 2}});
  screen.Apply(renderer.Render(image));
  for (int32_t column : {0, 19, 60, 79}) EXPECT_FALSE(screen.Reversed(column, 0)) << column;
  EXPECT_TRUE(screen.Pixel(0, 0));
  EXPECT_FALSE(screen.Pixel(0, 2));

  // Random pictures, redrawn in part again and again: the screen always shows each pixel.
  for (CellStyle style : {CellStyle::Braille, CellStyle::Blocks}) {
    SCOPED_TRACE(style == CellStyle::Braille ? "braille" : "blocks");
    CellRenderer cells(style, 132, 65);
    cells.SetOrigin(2, 3);
    Screen shown(style, 3 + cells.Columns(), 2 + cells.Rows());
    std::mt19937 random(7);
    device::DisplayImage picture = Blank(132, 65);
    for (int round = 0; round < 4; ++round) {
      // Blobs of black and of white, and some noise.
      for (int blob = 0; blob < 20; ++blob) {
        const int32_t x0 = int32_t(random() % 120);
        const int32_t y0 = int32_t(random() % 55);
        const bool black = random() % 2 == 0;
        for (int32_t y = y0; y < y0 + 10; ++y) {
          for (int32_t x = x0; x < x0 + 12; ++x) {
            uint8_t& byte = picture.pixels[size_t(x * 9 + y / 8)];
            byte = black ? uint8_t(byte | 1u << (y % 8)) : uint8_t(byte & ~(1u << (y % 8)));
          }
        }
      }
      for (int i = 0; i < 200; ++i)
        picture.pixels[random() % picture.pixels.size()] ^= 1u << (random() % 8);
      shown.Apply(cells.Render(picture));
      for (int32_t y = 0; y < 65; ++y) {
        for (int32_t x = 0; x < 132; ++x) {
          ASSERT_EQ(shown.Pixel(6 + x, CellRenderer::CellHeight(style) * 2 + y),
                    picture.Pixel(x, y))
              << "round " << round << " at " << x << "," << y;
        }
      }
    }
  }
}

std::vector<TerminalKey> Decode(const std::string& bytes, int64_t flushAtMs = 1000) {
  KeyDecoder decoder;
  std::vector<TerminalKey> keys;
  decoder.Feed(bytes.data(), bytes.size(), 0, &keys);
  decoder.Flush(flushAtMs, &keys);
  return keys;
}

std::string Describe(const std::vector<TerminalKey>& keys) {
  std::string text;
  for (const TerminalKey& key : keys) {
    text += (text.empty() ? "" : " ") + key.name;
    if (key.phase == KeyPhase::Repeat) text += "-repeat";
    if (key.phase == KeyPhase::Release) text += "-release";
  }
  return text;
}

TEST(KeyDecoder, KeysAndSequences) {
  struct Case {
    const char* bytes;
    const char* keys;
  };
  const Case cases[] = {
      {"\x1b[A\x1b[B\x1b[C\x1b[D", "Up Down Right Left"},
      {"\x1bOA\x1bOC\x1bOM", "Up Right Return"},  // application cursor mode, keypad Enter
      {"\x1b[1;5C\x1b[1;2D\x1b[1;7A", "Ctrl+Right Shift+Left Ctrl+Alt+Up"},  // modifiers
      {"\r\n\t", "Return Return Tab"},
      {" pP7", "Space p P 7"},
      {"\x7f\x08", "Backspace Backspace"},
      {"\x03\x11\x0f\x1a", "Ctrl+C Ctrl+Q Ctrl+O Ctrl+Z"},
      {"\x1bOP\x1bOS\x1b[15~\x1b[24~\x1b[15;5~", "F1 F4 F5 F12 Ctrl+F5"},  // function keys
      {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[H\x1b[4~", "Insert Delete PageUp PageDown Home End"},
      {"\x1b[99~\x1b[Z", "Shift+Tab"},                          // an unknown number is dropped
      {"\x1b[<64;10;5M\x1b[<65;10;5M", "Wheel Up Wheel Down"},  // SGR mouse wheel
      {"\x1b[<0;3;4M\x1b[<0;3;4m", "Left Button"},              // left button: press only
      {"\x1b[M`!!\x1b[Ma!!\x1b[M #!", "Wheel Up Wheel Down Left Button"},  // X10 reports
      {"\x1b[<35;3;4M", ""},                                               // motion
      {"\x1c\x1f\xc3\xa9", ""},  // other control bytes, non-ASCII text
      {"\x1b", "Escape"},        // a lone Escape, once its wait is over
      {"\x1b\x1b[A", "Escape Up"},
      {"\x1bx", "x"},  // Alt with a key
      // The progressive keyboard protocol: arrows with their event types (1 press, 2 repeat,
      // 3 release), with modifiers, and the keypad's arrows as keys of their own.
      {"\x1b[1;1:1C\x1b[1;1:2C\x1b[1;1:3C", "Right Right-repeat Right-release"},
      {"\x1b[1;5:3D", "Ctrl+Left-release"},
      {"\x1b[57418u\x1b[57417;1:2u\x1b[57419;1:3u", "Right Left-repeat Up-release"},
      // Its other keys: Escape, Enter (and the keypad's), Backspace, control, Alt and Shift
      // keys. Other keys' repeats are presses; their releases are dropped.
      {"\x1b[27u\x1b[27;1:3u", "Escape"},
      {"\x1b[13u\x1b[57414u\x1b[13;2u", "Return Return Shift+Return"},
      {"\x1b[127u\x1b[127;5u\x1b[9u", "Backspace Ctrl+Backspace Tab"},
      {"\x1b[99;5u\x1b[99;5:3u\x1b[113;5u\x1b[111;5u\x1b[122;5u", "Ctrl+C Ctrl+Q Ctrl+O Ctrl+Z"},
      {"\x1b[120;3u\x1b[97;2u\x1b[100;5u\x1b[32u", "x A Ctrl+D Space"},
      {"\x1b[57441u\x1b[15;1:3~\x1b[15;1:2~\x1b[49;5u", "F5"},  // Shift as a key; Ctrl+1
      // Every key as an event (flag 8), as kitty sends one press of Enter, Tab, Backspace and a
      // letter: each one key, its release dropped; Shift's character from the shifted key
      // (flag 4), Caps Lock (64) on letters, the keypad's digits and signs by their numbers.
      {"\x1b[13u\x1b[13;1:3u\x1b[9u\x1b[9;1:3u\x1b[127u\x1b[127;1:3u\x1b[112u\x1b[112;1:3u",
       "Return Tab Backspace p"},
      {"\x1b[13;1:2u\x1b[112;1:2u", "Return p"},  // held: repeats are presses
      {"\x1b[49:33;2u\x1b[47:63;2:2u\x1b[97:65;2u\x1b[49;2u", "! ? A 1"},
      {"\x1b[97;65u\x1b[97:65;66u\x1b[99;69u", "A a Ctrl+C"},
      {"\x1b[57399;129u\x1b[57408u\x1b[57413u\x1b[57415u\x1b[57414;1:3u", "0 9 + ="},
      {"\x1b[?15u\x1b[I", ""},  // the answer to the query, the focus back
      {"\x1b[O", "Focus Lost"},
  };
  for (const Case& c : cases) EXPECT_EQ(Describe(Decode(c.bytes)), c.keys) << c.bytes;
}

TEST(CsiParameters, FieldsPartsDefaultsAndTheProtocolsMeanings) {
  const CsiParameters arrow("\x1b[1;6:3D");  // Ctrl+Shift+Left released
  EXPECT_EQ(arrow.Marker(), 0);
  EXPECT_EQ(arrow.Get(0, 0, -5), 1);
  EXPECT_EQ(arrow.ModifierBits(), CsiParameters::kControl | CsiParameters::kShift);
  EXPECT_EQ(arrow.Phase(), KeyPhase::Release);
  const CsiParameters bare("\x1b[C");
  EXPECT_EQ(bare.Get(0, 0, 7), 7);  // missing: the fallback
  EXPECT_EQ(bare.ModifierBits(), 0);
  EXPECT_EQ(bare.Phase(), KeyPhase::Press);
  const CsiParameters empty("\x1b[97;:2u");  // an empty modifier field before the event type
  EXPECT_EQ(empty.ModifierBits(), 0);
  EXPECT_EQ(empty.Phase(), KeyPhase::Repeat);
  const CsiParameters answer("\x1b[?31u");
  EXPECT_EQ(answer.Marker(), '?');
  EXPECT_EQ(answer.Get(0, 0, 0), 31);
  EXPECT_GT(CsiParameters("\x1b[99999999999999;5u").Get(0, 0, 0), 0);  // no overflow
}

TEST(KeyDecoder, KnowsWhetherTheTerminalReportsReleases) {
  struct Case {
    const char* bytes;
    bool reportsReleases;
  };
  const Case cases[] = {
      {"\x1b[C\x1b[C", false},    // a legacy terminal's press and autorepeat
      {"\x1b[?3u", true},         // the protocol with event types on
      {"\x1b[?1u", false},        // on, but without them
      {"\x1b[?0u", false},        // known, but off
      {"\x1b[1;1:2C", true},      // a repeat event
      {"\x1b[57417;1:3u", true},  // a release event
  };
  for (const Case& c : cases) {
    KeyDecoder decoder;
    std::vector<TerminalKey> keys;
    decoder.Feed(c.bytes, std::strlen(c.bytes), 0, &keys);
    EXPECT_EQ(decoder.ReportsReleases(), c.reportsReleases) << c.bytes;
  }
  // The answer split across reads still counts.
  KeyDecoder decoder;
  std::vector<TerminalKey> keys;
  decoder.Feed("\x1b[?", 3, 0, &keys);
  decoder.Feed("11u", 3, 5, &keys);
  EXPECT_TRUE(decoder.ReportsReleases());
  EXPECT_TRUE(keys.empty());
}

TEST(KeyDecoder, EscapeWaitsBrieflyForTheRestOfASequence) {
  KeyDecoder decoder;
  std::vector<TerminalKey> keys;
  decoder.Feed("\x1b", 1, 100, &keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(decoder.Deadline(), 100 + KeyDecoder::kEscapeWaitMs);
  decoder.Flush(100 + KeyDecoder::kEscapeWaitMs - 1, &keys);
  EXPECT_TRUE(keys.empty());
  // The rest of an arrow, split across two reads, inside the wait.
  decoder.Feed("[", 1, 110, &keys);
  decoder.Feed("C", 1, 115, &keys);
  EXPECT_EQ(Describe(keys), "Right");
  EXPECT_EQ(decoder.Deadline(), -1);

  keys.clear();
  decoder.Feed("\x1b", 1, 200, &keys);
  decoder.Flush(200 + KeyDecoder::kEscapeWaitMs, &keys);
  EXPECT_EQ(Describe(keys), "Escape");

  // An unfinished sequence that times out is dropped, and what follows decodes normally.
  keys.clear();
  decoder.Feed("\x1b[1;", 4, 300, &keys);
  decoder.Flush(400, &keys);
  decoder.Feed("a", 1, 401, &keys);
  EXPECT_EQ(Describe(keys), "a");
}

}  // namespace
