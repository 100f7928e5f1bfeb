// The glyphs of GameFont, drawn as text, and the font record built from them at compile time.
#include "render/game_font.h"

#include <cstdint>

#include "render/picture.h"

namespace {

// Turns glyphs drawn as text into a font record that needs no set-up code at run time. Each table
// entry pairs a character code with an 8 x 8 picture. A compile-time builder copies the eight
// column bytes of each picture to the place its code gives in one wide strip, then adds the name
// and the column offsets. A separate compile-time check rejects art that touches the blank row or
// column. The finished data lives in one constant object, and the exported record points into it,
// so the two must exist together for as long as text is drawn.
struct GlyphArt {
  // Must lie in 0 to 127, because it is the cell number in the strip. If two entries share a code,
  // the later one silently replaces the earlier.
  char code;
  // Eight bytes, one per column from left to right, since a column of 8 one-bit pixels fills
  // exactly one byte.
  Picture<8, 8> picture;
};

// Bold glyphs with two-pixel stems on rows 0 to 6 of their cell; row 7 and column 7 stay blank.
// Only the characters of the game's texts are drawn; every other code is a blank cell.
// clang-format off
constexpr GlyphArt kGlyphs[] = {
    {'*', MakePicture<8, 8>({
              "........",
              ".##.##..",
              "..###...",
              "...#....",
              "..###...",
              ".##.##..",
              "........",
              "........",
          })},
    {'-', MakePicture<8, 8>({
              "........",
              "........",
              "........",
              "######..",
              "######..",
              "........",
              "........",
              "........",
          })},
    {'0', MakePicture<8, 8>({
              ".#####..",
              "##...##.",
              "##..###.",
              "##.#.##.",
              "###..##.",
              "##...##.",
              ".#####..",
              "........",
          })},
    {'1', MakePicture<8, 8>({
              "...##...",
              "..###...",
              ".####...",
              "...##...",
              "...##...",
              "...##...",
              ".######.",
              "........",
          })},
    {'2', MakePicture<8, 8>({
              ".#####..",
              "##...##.",
              ".....##.",
              "...###..",
              ".###....",
              "##......",
              "#######.",
              "........",
          })},
    {'3', MakePicture<8, 8>({
              ".#####..",
              "##...##.",
              ".....##.",
              "..####..",
              ".....##.",
              "##...##.",
              ".#####..",
              "........",
          })},
    {'4', MakePicture<8, 8>({
              "....###.",
              "...####.",
              "..##.##.",
              ".##..##.",
              "#######.",
              ".....##.",
              ".....##.",
              "........",
          })},
    {'5', MakePicture<8, 8>({
              "#######.",
              "##......",
              "######..",
              ".....##.",
              ".....##.",
              "##...##.",
              ".#####..",
              "........",
          })},
    {'6', MakePicture<8, 8>({
              "..####..",
              ".##.....",
              "##......",
              "######..",
              "##...##.",
              "##...##.",
              ".#####..",
              "........",
          })},
    {'7', MakePicture<8, 8>({
              "#######.",
              ".....##.",
              "....##..",
              "...##...",
              "..##....",
              "..##....",
              "..##....",
              "........",
          })},
    {'8', MakePicture<8, 8>({
              ".#####..",
              "##...##.",
              "##...##.",
              ".#####..",
              "##...##.",
              "##...##.",
              ".#####..",
              "........",
          })},
    {'9', MakePicture<8, 8>({
              ".#####..",
              "##...##.",
              "##...##.",
              ".######.",
              ".....##.",
              "....##..",
              ".####...",
              "........",
          })},
    {'@', MakePicture<8, 8>({
              "..###...",
              ".#####..",
              ".#####..",
              ".#####..",
              ".#####..",
              ".#####..",
              "..###...",
              "........",
          })},
    {'A', MakePicture<8, 8>({
              "..###...",
              ".##.##..",
              "##...##.",
              "##...##.",
              "#######.",
              "##...##.",
              "##...##.",
              "........",
          })},
    {'D', MakePicture<8, 8>({
              "#####...",
              "##..##..",
              "##...##.",
              "##...##.",
              "##...##.",
              "##..##..",
              "#####...",
              "........",
          })},
    {'E', MakePicture<8, 8>({
              "#######.",
              "##......",
              "##......",
              "######..",
              "##......",
              "##......",
              "#######.",
              "........",
          })},
    {'G', MakePicture<8, 8>({
              ".#####..",
              "##...##.",
              "##......",
              "##.####.",
              "##...##.",
              "##...##.",
              ".#####..",
              "........",
          })},
    {'I', MakePicture<8, 8>({
              "..####..",
              "...##...",
              "...##...",
              "...##...",
              "...##...",
              "...##...",
              "..####..",
              "........",
          })},
    {'K', MakePicture<8, 8>({
              "##...##.",
              "##..##..",
              "##.##...",
              "####....",
              "##.##...",
              "##..##..",
              "##...##.",
              "........",
          })},
    {'L', MakePicture<8, 8>({
              "##......",
              "##......",
              "##......",
              "##......",
              "##......",
              "##......",
              "#######.",
              "........",
          })},
    {'M', MakePicture<8, 8>({
              "##...##.",
              "###.###.",
              "#######.",
              "##.#.##.",
              "##...##.",
              "##...##.",
              "##...##.",
              "........",
          })},
    {'O', MakePicture<8, 8>({
              ".#####..",
              "##...##.",
              "##...##.",
              "##...##.",
              "##...##.",
              "##...##.",
              ".#####..",
              "........",
          })},
    {'P', MakePicture<8, 8>({
              "######..",
              "##...##.",
              "##...##.",
              "######..",
              "##......",
              "##......",
              "##......",
              "........",
          })},
    {'R', MakePicture<8, 8>({
              "######..",
              "##...##.",
              "##...##.",
              "######..",
              "##.##...",
              "##..##..",
              "##...##.",
              "........",
          })},
    {'S', MakePicture<8, 8>({
              ".#####..",
              "##...##.",
              "##......",
              ".#####..",
              ".....##.",
              "##...##.",
              ".#####..",
              "........",
          })},
    {'T', MakePicture<8, 8>({
              "######..",
              "..##....",
              "..##....",
              "..##....",
              "..##....",
              "..##....",
              "..##....",
              "........",
          })},
    {'U', MakePicture<8, 8>({
              "##...##.",
              "##...##.",
              "##...##.",
              "##...##.",
              "##...##.",
              "##...##.",
              ".#####..",
              "........",
          })},
    {'V', MakePicture<8, 8>({
              "##...##.",
              "##...##.",
              "##...##.",
              "##...##.",
              ".##.##..",
              "..###...",
              "...#....",
              "........",
          })},
    {'W', MakePicture<8, 8>({
              "##...##.",
              "##...##.",
              "##...##.",
              "##.#.##.",
              "#######.",
              "###.###.",
              "##...##.",
              "........",
          })},
};
// clang-format on

// The font's data in the order the UI library keeps it: strip, name, offset table.
struct GameFontData {
  // 128 cells of 8 column bytes: 128 * 8 = 1024. A code above 127 would have no room here.
  uint8_t glyphStrip[1024];
  // Ten letters and the closing zero. The font record holds no pointer to the name, so only its
  // place ties it to the strip: byte members need no padding, which puts it at offset 1024
  // exactly. Keep the two members adjacent and in this order.
  char name[11];
  // One entry more than there are glyphs, so that the last cell has an end as well as a start.
  uint16_t glyphOffsets[129];
};

// Being consteval, this runs only in the compiler, where an index outside one of the arrays is a
// compile error instead of a stray write.
consteval GameFontData MakeGameFont() {
  // The braces zero everything, and that is what makes the cells of undrawn codes blank. Without
  // them those bytes would be uninitialised and the result could not be a constant.
  GameFontData data{};
  for (const GlyphArt& glyph : kGlyphs) {
    // Goes through an unsigned type so that the strip index cannot become negative where char is
    // signed.
    const auto c = static_cast<uint8_t>(glyph.code);
    for (int32_t column = 0; column < 8; ++column) {
      // Cell c starts at byte c * 8. 'A' is code 65, so its columns 0 to 7 go to bytes 520 to 527.
      data.glyphStrip[c * 8 + column] = glyph.picture.bytes[static_cast<size_t>(column)];
    }
  }
  const char name[] = "Pelko Font";
  // sizeof counts the closing zero, so 11 bytes are copied. A longer name needs a larger array in
  // GameFontData, or the build fails.
  for (size_t i = 0; i < sizeof name; ++i) data.name[i] = name[i];
  // The bound is inclusive to fill all 129 entries. 'A' runs from offset 520 to 528, where 'B'
  // begins; the last entry is 1024, the strip's length, and fits 16 bits easily.
  for (int32_t c = 0; c <= 128; ++c) data.glyphOffsets[c] = static_cast<uint16_t>(8 * c);
  return data;
}

// Tells whether every glyph has a usable code and leaves its spacing blank. Letters such as 'M'
// and 'E' are black right up to their side columns, so with cells set side by side only column 7
// keeps their stems apart.
constexpr bool GlyphsKeepTheirCell() {
  for (const GlyphArt& glyph : kGlyphs) {
    // Catches codes above 127 where char is signed, as they show up there as negative values.
    if (glyph.code < 0) return false;
    for (int32_t i = 0; i < 8; ++i) {
      // Pixel takes the column first: the first call walks along row 7, the second down column 7,
      // and both meet in the corner at i = 7.
      if (glyph.picture.Pixel(i, 7) || glyph.picture.Pixel(7, i)) return false;
    }
  }
  return true;
}
// A stray '#' in the last row or column of any glyph stops the build here.
static_assert(GlyphsKeepTheirCell());

// A namespace-scope constant, so its arrays keep their addresses for the whole run; the record
// below depends on that.
constexpr GameFontData kGameFontData = MakeGameFont();

}  // namespace

// Holds pointers into kGameFontData, not copies. constinit makes the compiler refuse any
// initialiser that would have to run at start-up, so other static initialisers can already use the
// font. The name has external linkage despite const because the header declares it extern.
constinit const FontRecord GameFont = {
    0, 127, 8, 7, 8, kGameFontData.glyphStrip, kGameFontData.glyphOffsets,
};
