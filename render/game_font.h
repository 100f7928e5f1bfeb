// GameFont: the 8 x 8 font of the game's texts, in the UI library's font record format.
#pragma once

#include "platform/rim.h"

// First character 0, last 127, metric bytes 8, 7, 8; 128 glyphs of 8 columns in a 1024 x 8
// strip, the name "Pelko Font" right after the strip, then the 129 column offsets 8 * c.
extern const FontRecord GameFont;
