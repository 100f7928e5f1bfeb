// The terminal picture (braille and block cells, redrawing only what changed) and the decoding of
// terminal input into the handheld's keys.
#include <gtest/gtest.h>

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

std::vector<TerminalKey> Decode(const std::string& bytes, int64_t flushAtMs = 1000) {
  KeyDecoder decoder;
  std::vector<TerminalKey> keys;
  decoder.Feed(bytes.data(), bytes.size(), 0, &keys);
  decoder.Flush(flushAtMs, &keys);
  return keys;
}

std::string Describe(const std::vector<TerminalKey>& keys) {
  std::string text;
  for (const TerminalKey& key : keys) text += (text.empty() ? "" : " ") + key.name;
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
  };
  for (const Case& c : cases) EXPECT_EQ(Describe(Decode(c.bytes)), c.keys) << c.bytes;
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
