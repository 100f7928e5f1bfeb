// GameFont's record: its layout for the UI library, and which characters carry a glyph.
#include "render/game_font.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

bool Ink(unsigned char c, int32_t x, int32_t y) {
  return ((GameFont.glyphStrip[c * 8 + x] >> y) & 1) != 0;
}

// The smallest box around a glyph's black pixels: left, top, width, height (0 wide when blank).
struct Box {
  int32_t left = 8, top = 8, width = 0, height = 0;
};
Box InkBox(unsigned char c) {
  int32_t right = -1, bottom = -1;
  Box b;
  for (int32_t x = 0; x < 8; ++x) {
    for (int32_t y = 0; y < 8; ++y) {
      if (!Ink(c, x, y)) continue;
      b.left = std::min(b.left, x);
      b.top = std::min(b.top, y);
      right = std::max(right, x);
      bottom = std::max(bottom, y);
    }
  }
  if (right >= 0) {
    b.width = right - b.left + 1;
    b.height = bottom - b.top + 1;
  }
  return b;
}

TEST(GameFont, RecordLayout) {
  EXPECT_EQ(GameFont.firstChar, 0);
  EXPECT_EQ(GameFont.lastChar, 127);
  EXPECT_EQ(GameFont.cellWidth, 8);
  EXPECT_EQ(GameFont.glyphRows, 7);
  EXPECT_EQ(GameFont.lineHeight, 8);
  for (int32_t c = 0; c <= 128; ++c) EXPECT_EQ(GameFont.glyphOffsets[c], 8 * c) << c;
  // The name sits right behind the 1024-column strip, before the offset table.
  const char* name = reinterpret_cast<const char*>(GameFont.glyphStrip + 1024);
  EXPECT_STREQ(name, "Pelko Font");
  EXPECT_GT(reinterpret_cast<const char*>(GameFont.glyphOffsets), name + std::strlen(name));
}

// Ink only for the game's texts (K for the hero's name among them), on rows 0 to 6.
TEST(GameFont, OnlyTheGameTextsCharactersHaveGlyphs) {
  const std::string inked = "*-0123456789@ADEGIKLMOPRSTUVW";
  for (int32_t c = 0; c < 128; ++c) {
    const Box box = InkBox(static_cast<unsigned char>(c));
    const bool expected = inked.find(static_cast<char>(c)) != std::string::npos;
    EXPECT_EQ(box.width > 0, expected) << "code " << c;
    if (box.width > 0) {
      EXPECT_LE(box.top + box.height, 7) << "code " << c;
    }
  }
}

TEST(GameFont, SymbolShapes) {
  const Box star = InkBox('*');
  EXPECT_EQ(star.width, 5);
  EXPECT_EQ(star.height, 5);
  for (int32_t i = 0; i < 5; ++i) {  // both diagonals
    EXPECT_TRUE(Ink('*', star.left + i, star.top + i));
    EXPECT_TRUE(Ink('*', star.left + 4 - i, star.top + i));
  }
  const Box dash = InkBox('-');
  EXPECT_EQ(dash.width, 6);
  EXPECT_EQ(dash.height, 2);
  const Box coin = InkBox('@');
  EXPECT_GT(coin.height, coin.width) << "upright";
  for (int32_t y = coin.top + 1; y < coin.top + coin.height - 1; ++y) {
    for (int32_t x = coin.left; x < coin.left + coin.width; ++x) EXPECT_TRUE(Ink('@', x, y));
  }
}

}  // namespace
