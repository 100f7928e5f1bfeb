// The system font of the UI library and the home screen: every printable ASCII character in a
// cell 5 pixels wide (the glyph and its gap) and 8 high, so a 30-character line takes 150 pixels.
#pragma once

#include <cstdint>
#include <span>

// Freestanding (no project header): a host draws its own text in the handheld's lettering.
struct FontRecord;

constexpr int32_t kSystemFontAdvance = 5;
constexpr int32_t kSystemFontHeight = 8;

// Characters 32 to 126 in the UI library's font format (`FontRecord` of platform/rim.h).
const FontRecord& SystemFont();

// The columns of the glyph of `c`, one byte a column, bit 0 the top row; empty for a character
// the font lacks.
std::span<const uint8_t> SystemFontGlyph(char c);
