// The system font, drawn here as ASCII art: blocks of eight glyphs side by side, seven rows each
// (the eighth row is always blank). Capitals stand on rows 0 to 4, descenders use rows 5 and 6.
#include "platform/system_font.h"

#include <array>

#include "platform/rim.h"

namespace {

// The character range fixes all sizes below: 32 to 126 gives 95 glyphs. The art must list them in
// code order, because a glyph is found by its position alone.
constexpr int32_t kFirst = 32;
constexpr int32_t kLast = 126;
constexpr int32_t kGlyphs = kLast - kFirst + 1;
constexpr int32_t kPerBlock = 8;
constexpr int32_t kArtRows = 7;
// Rounded up so that a partly filled last block counts: (95 + 7) / 8 = 12 blocks, or 96 cells, one
// more than there are glyphs. That spare cell follows '~'.
constexpr int32_t kBlocks = (kGlyphs + kPerBlock - 1) / kPerBlock;

// clang-format off
constexpr const char* kArt[kBlocks * kArtRows] = {
    //       !     "     #     $     %     &     '
    "..... .#... #.#.. #.#.. .###. #..#. .#... .#...",
    "..... .#... #.#.. ####. ##... ..#.. #.#.. .#...",
    "..... .#... ..... #.#.. .##.. .#... .#... .....",
    "..... ..... ..... ####. ..##. #.... #.##. .....",
    "..... .#... ..... #.#.. ###.. ...#. .#.#. .....",
    "..... ..... ..... ..... ..... ..... ..... .....",
    "..... ..... ..... ..... ..... ..... ..... .....",

    // (     )     *     +     ,     -     .     /
    "..#.. .#... ..... ..... ..... ..... ..... ...#.",
    ".#... ..#.. #.#.. .#... ..... ..... ..... ..#..",
    ".#... ..#.. .#... ###.. ..... ###.. ..... ..#..",
    ".#... ..#.. #.#.. .#... .#... ..... ..... .#...",
    "..#.. .#... ..... ..... .#... ..... .#... #....",
    "..... ..... ..... ..... #.... ..... ..... .....",
    "..... ..... ..... ..... ..... ..... ..... .....",

    // 0     1     2     3     4     5     6     7
    ".##.. .#... ###.. ###.. #..#. ####. .##.. ####.",
    "#..#. ##... ...#. ...#. #..#. #.... #.... ...#.",
    "#..#. .#... .##.. .##.. ####. ###.. ###.. ..#..",
    "#..#. .#... #.... ...#. ...#. ...#. #..#. .#...",
    ".##.. ###.. ####. ###.. ...#. ###.. .##.. .#...",
    "..... ..... ..... ..... ..... ..... ..... .....",
    "..... ..... ..... ..... ..... ..... ..... .....",

    // 8     9     :     ;     <     =     >     ?
    ".##.. .##.. ..... ..... ..#.. ..... #.... ###..",
    "#..#. #..#. .#... .#... .#... ###.. .#... ...#.",
    ".##.. .###. ..... ..... #.... ..... ..#.. .##..",
    "#..#. ...#. .#... .#... .#... ###.. .#... .....",
    ".##.. .##.. ..... .#... ..#.. ..... #.... .#...",
    "..... ..... ..... #.... ..... ..... ..... .....",
    "..... ..... ..... ..... ..... ..... ..... .....",

    // @     A     B     C     D     E     F     G
    ".##.. .##.. ###.. .###. ###.. ####. ####. .###.",
    "#..#. #..#. #..#. #.... #..#. #.... #.... #....",
    "#.##. ####. ###.. #.... #..#. ###.. ###.. #.##.",
    "#.... #..#. #..#. #.... #..#. #.... #.... #..#.",
    ".###. #..#. ###.. .###. ###.. ####. #.... .###.",
    "..... ..... ..... ..... ..... ..... ..... .....",
    "..... ..... ..... ..... ..... ..... ..... .....",

    // H     I     J     K     L     M     N     O
    "#..#. ###.. ...#. #..#. #.... #...# #..#. .##..",
    "#..#. .#... ...#. #.#.. #.... ##.## ##.#. #..#.",
    "####. .#... ...#. ##... #.... #.#.# #.##. #..#.",
    "#..#. .#... #..#. #.#.. #.... #...# #..#. #..#.",
    "#..#. ###.. .##.. #..#. ####. #...# #..#. .##..",
    "..... ..... ..... ..... ..... ..... ..... .....",
    "..... ..... ..... ..... ..... ..... ..... .....",

    // P     Q     R     S     T     U     V     W
    "###.. .##.. ###.. .###. ###.. #..#. #.#.. #...#",
    "#..#. #..#. #..#. #.... .#... #..#. #.#.. #...#",
    "###.. #..#. ###.. .##.. .#... #..#. #.#.. #.#.#",
    "#.... #.#.. #.#.. ...#. .#... #..#. #.#.. #.#.#",
    "#.... .#.#. #..#. ###.. .#... .##.. .#... .#.#.",
    "..... ..... ..... ..... ..... ..... ..... .....",
    "..... ..... ..... ..... ..... ..... ..... .....",

    // X     Y     Z     [     \     ]     ^     _
    "#..#. #.#.. ####. .##.. #.... ##... .#... .....",
    "#..#. #.#.. ...#. .#... .#... .#... #.#.. .....",
    ".##.. .#... .##.. .#... .#... .#... ..... .....",
    "#..#. .#... #.... .#... ..#.. .#... ..... .....",
    "#..#. .#... ####. .##.. ...#. ##... ..... .....",
    "..... ..... ..... ..... ..... ..... ..... ####.",
    "..... ..... ..... ..... ..... ..... ..... .....",

    // `     a     b     c     d     e     f     g
    "#.... ..... #.... ..... ...#. ..... ..##. .....",
    ".#... .###. ###.. .###. .###. .##.. .#... .###.",
    "..... #..#. #..#. #.... #..#. ####. ###.. #..#.",
    "..... #..#. #..#. #.... #..#. #.... .#... #..#.",
    "..... .###. ###.. .###. .###. .###. .#... .###.",
    "..... ..... ..... ..... ..... ..... ..... ...#.",
    "..... ..... ..... ..... ..... ..... ..... .##..",

    // h     i     j     k     l     m     n     o
    "#.... .#... ..#.. #.... ##... ..... ..... .....",
    "###.. ..... ..... #..#. .#... ####. ###.. .##..",
    "#..#. ##... ..#.. #.#.. .#... #.#.# #..#. #..#.",
    "#..#. .#... ..#.. ###.. .#... #.#.# #..#. #..#.",
    "#..#. ###.. ..#.. #..#. ###.. #.#.# #..#. .##..",
    "..... ..... ..#.. ..... ..... ..... ..... .....",
    "..... ..... ##... ..... ..... ..... ..... .....",

    // p     q     r     s     t     u     v     w
    "..... ..... ..... ..... .#... ..... ..... .....",
    "###.. .###. #.##. .###. ###.. #..#. #.#.. #...#",
    "#..#. #..#. ##... ##... .#... #..#. #.#.. #.#.#",
    "#..#. #..#. #.... ..##. .#... #..#. #.#.. #.#.#",
    "###.. .###. #.... ###.. ..##. .###. .#... .#.#.",
    "#.... ...#. ..... ..... ..... ..... ..... .....",
    "#.... ...#. ..... ..... ..... ..... ..... .....",

    // x     y     z     {     |     }     ~
    "..... ..... ..... ..##. .#... ##... ..... .....",
    "#..#. #..#. ####. .#... .#... ..#.. .#.#. .....",
    ".##.. #..#. ..#.. ##... .#... ..##. #.#.. .....",
    ".##.. #..#. .#... .#... .#... ..#.. ..... .....",
    "#..#. .###. ####. ..##. .#... ##... ..... .....",
    "..... ...#. ..... ..... .#... ..... ..... .....",
    "..... .##.. ..... ..... ..... ..... ..... .....",
};
// clang-format on

constexpr int32_t kRowLength = kPerBlock * (kSystemFontAdvance + 1) - 1;

// Checks the art during compilation, before BuildStrip reads it at fixed positions, where a
// missing or extra character would shift the glyphs after it. A row left out of the table leaves a
// null pointer at its end, and reading through that is not a constant expression, so this fails to
// compile too.
constexpr bool ArtIsWellFormed() {
  for (const char* row : kArt) {
    int32_t n = 0;
    for (; row[n] != '\0'; ++n) {
      // Each cell takes six characters, five of art and a space, so the separators sit at 5, 11,
      // 17 and so on up to 41. The last cell has none after it.
      const bool separator = n % (kSystemFontAdvance + 1) == kSystemFontAdvance;
      if (separator ? row[n] != ' ' : (row[n] != '#' && row[n] != '.')) return false;
    }
    // Eight cells of six less the final space make 47. Short rows and rows with a trailing space
    // both end up here.
    if (n != kRowLength) return false;
  }
  return true;
}
static_assert(ArtIsWellFormed(), "every art row holds eight 5-pixel cells of '#' and '.'");

// Turns the art, which is stored row by row, into the font format's column bytes. 'A' is glyph 33,
// so block 4, slot 1: its rows are kArt[28] to kArt[34] and its characters 6 to 10 of each. Its
// first column has '#' in rows 1 to 4, giving 0x1E; the whole glyph becomes 1E 05 05 1E 00.
constexpr std::array<uint8_t, kGlyphs * kSystemFontAdvance> BuildStrip() {
  std::array<uint8_t, kGlyphs * kSystemFontAdvance> strip{};
  // Runs over all 96 cells, not just the 95 glyphs, so that the spare cell is inspected as well.
  for (int32_t glyph = 0; glyph < kBlocks * kPerBlock; ++glyph) {
    const int32_t block = glyph / kPerBlock;
    const int32_t slot = glyph % kPerBlock;
    for (int32_t column = 0; column < kSystemFontAdvance; ++column) {
      uint8_t bits = 0;
      for (int32_t row = 0; row < kArtRows; ++row) {
        if (kArt[block * kArtRows + row][slot * (kSystemFontAdvance + 1) + column] == '#') {
          // Row 0 becomes bit 0, the top pixel. With seven art rows bit 7 stays clear, which is
          // the blank eighth row of the cell.
          bits = static_cast<uint8_t>(bits | (1u << row));
        }
      }
      // The strip has room for 95 glyphs, 475 bytes; the spare cell would start at index 475, just
      // past the end.
      if (glyph < kGlyphs) {
        strip[static_cast<size_t>(glyph * kSystemFontAdvance + column)] = bits;
      } else if (bits != 0) {
        // The mark survives because the space, glyph 0, was written to this byte in the first
        // round and is not visited again.
        strip[0] = 0xFF;  // caught below: the cells after '~' must stay blank
      }
    }
  }
  return strip;
}

constexpr std::array<uint8_t, kGlyphs* kSystemFontAdvance> kStrip = BuildStrip();
static_assert(kStrip[0] == 0, "the space is blank and the padding cells after '~' are empty");

// Entry i is the first column of glyph i, and the one extra entry closes the last glyph: '~' is
// glyph 94 and spans 470 to 475. This lets a reader take a width as the difference of two
// neighbours without a special case at the end.
constexpr std::array<uint16_t, kGlyphs + 1> BuildOffsets() {
  std::array<uint16_t, kGlyphs + 1> offsets{};
  for (int32_t i = 0; i <= kGlyphs; ++i) {
    offsets[static_cast<size_t>(i)] = static_cast<uint16_t>(i * kSystemFontAdvance);
  }
  return offsets;
}
constexpr std::array<uint16_t, kGlyphs + 1> kOffsets = BuildOffsets();

// Guards against a glyph left undrawn in the art. It starts at 1 because glyph 0 is the space, and
// ORs the five columns together, so one pixel anywhere in the cell is enough.
constexpr bool EveryVisibleGlyphHasPixels() {
  for (int32_t glyph = 1; glyph < kGlyphs; ++glyph) {
    uint8_t any = 0;
    for (int32_t c = 0; c < kSystemFontAdvance; ++c) {
      any = static_cast<uint8_t>(any | kStrip[static_cast<size_t>(glyph * kSystemFontAdvance + c)]);
    }
    if (any == 0) return false;
  }
  return true;
}
static_assert(EveryVisibleGlyphHasPixels(), "every character but the space shows something");

// The values follow the member order of FontRecord. Cell width, glyph rows and line height are all
// single bytes, so swapping them would still compile. The two pointers refer to the constant
// arrays above, which last as long as the program.
const FontRecord kSystemFont = {kFirst,         static_cast<uint8_t>(kLast), kSystemFontAdvance,
                                kArtRows,       kSystemFontHeight,           kStrip.data(),
                                kOffsets.data()};

}  // namespace

// Hands out the one shared record, so the reference stays valid and may be kept.
const FontRecord& SystemFont() {
  return kSystemFont;
}

// Returns a view into the strip, not a copy, so nothing has to be released.
std::span<const uint8_t> SystemFontGlyph(char c) {
  // Where char is signed, bytes from 128 up would be negative; as unsigned they become 128 to 255
  // and fail the upper bound below.
  const auto code = static_cast<unsigned char>(c);
  // An empty span is how a caller learns that the character has no glyph. The test must come
  // before the subtraction, whose result indexes kOffsets unchecked.
  if (code < kFirst || code > kLast) return {};
  const int32_t index = code - kFirst;
  // For 'A' the index is 33, so the view starts at byte 165 and is 170 - 165 = 5 bytes long.
  return std::span<const uint8_t>(kStrip).subspan(kOffsets[index],
                                                  kOffsets[index + 1] - kOffsets[index]);
}
