// The system font of the UI library and the home screen: every printable ASCII character in a
// cell 5 pixels wide (the glyph and its gap) and 8 high, so a 30-character line takes 150 pixels.
#pragma once

#include <cstdint>

#include "platform/rim.h"

constexpr int32_t kSystemFontAdvance = 5;
constexpr int32_t kSystemFontHeight = 8;

// Characters 32 to 126 in the UI library's font format.
const FontRecord& SystemFont();
