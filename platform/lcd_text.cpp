// Text on the display in the caller's current font: a FontRecord's glyph strip, one byte a column
// (8 rows), each glyph as wide as its entry in the offset table says.
#include <cstring>

#include "platform/device/device_impl.h"
#include "platform/rim.h"

namespace {

const FontRecord* CurrentFont() {
  auto* d = device::CurrentDevice();
  return d != nullptr ? d->CallerFont() : nullptr;
}

int32_t TextLength(const char* text, int32_t length) {
  if (text == nullptr) return 0;
  if (length < 0) return static_cast<int32_t>(std::strlen(text));
  return static_cast<int32_t>(strnlen(text, static_cast<size_t>(length)));
}

// Columns [first, end) of the strip for character `c`; empty for codes the font does not hold.
bool GlyphColumns(const FontRecord& font, unsigned char c, int32_t* first, int32_t* end) {
  if (font.glyphOffsets == nullptr || c < font.firstChar || c > font.lastChar) return false;
  const int32_t index = c - font.firstChar;
  *first = font.glyphOffsets[index];
  *end = font.glyphOffsets[index + 1];
  return *end > *first;
}

int32_t Width(const FontRecord& font, const char* text, int32_t length) {
  int32_t width = 0;
  for (int32_t i = 0; i < length; ++i) {
    int32_t first, end;
    if (GlyphColumns(font, static_cast<unsigned char>(text[i]), &first, &end)) width += end - first;
  }
  return width;
}

}  // namespace

void LcdPutStringXY(int32_t x, int32_t y, const char* text, int32_t length, int32_t /*flags*/) {
  auto* d = device::CurrentDevice();
  const FontRecord* font = CurrentFont();
  if (d == nullptr || font == nullptr || font->glyphStrip == nullptr) return;
  const int32_t n = TextLength(text, length);
  d->DrawOnCallerSurface([&](Bitmap* surface) {
    // Each glyph is an opaque copy straight from the font's strip: the cell's white rows are
    // drawn too, so text stays readable over a picture.
    int32_t pen = x;
    for (int32_t i = 0; i < n; ++i) {
      int32_t first, end;
      if (!GlyphColumns(*font, static_cast<unsigned char>(text[i]), &first, &end)) continue;
      const int32_t w = end - first;
      const Bitmap glyph(static_cast<uint16_t>(w), 8, font->glyphStrip + first);
      LcdRasterOp(kRopCopy, w, 8, &glyph, 0, 0, surface, pen, y);
      pen += w;
    }
  });
}

int32_t LcdGetStringWidth(const char* text, int32_t length, int32_t /*font*/) {
  const FontRecord* font = CurrentFont();
  if (font == nullptr) return 0;
  return Width(*font, text, TextLength(text, length));
}

int32_t LcdGetFontHeight(int32_t /*font*/) {
  const FontRecord* font = CurrentFont();
  return font != nullptr ? font->lineHeight : 0;
}
