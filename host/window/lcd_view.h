// How the window shows the LCD: the integer scale and where the picture sits (a race's two screens
// too), the LCD's pale colours, and the screenshot's pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/device/device.h"

struct LcdPlacement {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t scale = 1;
};

// The pale LCD background, the dark pixels, and the bezel around the picture (0xRRGGBB).
constexpr uint32_t kLcdPale = 0xC7CFA8;
constexpr uint32_t kLcdDark = 0x232A1E;
constexpr uint32_t kLcdBezel = 0xA9B28B;
// A race's ghost: its dark pixels a mid grey of the LCD's tint, so the player's screen stays first.
constexpr uint32_t kGhostDark = 0x7D8569;

// The largest integer scale at which a `lcdWidth` x `lcdHeight` picture fits the area; at least 1.
int32_t LargestScale(int32_t areaWidth, int32_t areaHeight, int32_t lcdWidth, int32_t lcdHeight);
// The picture at the largest scale that fits the area, centred.
LcdPlacement PlaceLcd(int32_t areaWidth, int32_t areaHeight, int32_t lcdWidth, int32_t lcdHeight);

// A race's screens in one area: the player's first; the ghost's at the same scale at 1x and 2x,
// one smaller above, to the right of it when `across`, else under it; the ghost's caption under
// the ghost at a scale of its own where there is room (its width 0 where there is none). Both
// screens together centred, each centred across the other's side.
struct RaceLayout {
  LcdPlacement player;
  LcdPlacement ghost;
  LcdPlacement caption;
  int32_t width = 0;  // the two screens' extent, caption included
  int32_t height = 0;
};
struct RaceShapes {
  int32_t lcdWidth, lcdHeight;          // the player's display
  int32_t ghostWidth, ghostHeight;      // the ghost's
  int32_t captionWidth, captionHeight;  // the caption picture at 1x
};
// The screens with the player's at `scale`, at the area's top left.
RaceLayout RaceAtScale(const RaceShapes& shapes, int32_t scale, bool across);
// The largest player's scale whose layout fits the area (at least 1), centred in it; the ghost to
// the right when the area is wider than high.
RaceLayout PlaceRace(int32_t areaWidth, int32_t areaHeight, const RaceShapes& shapes);

// Paints the display at `place` into a picture of 32-bit pixels (`pitch` bytes a row, `width` x
// `height` in all), clipped to it, with `pale` and `dark` already in the picture's own pixel
// format. Each pixel row is painted once and copied for the rest of its scaled rows.
void PaintScaled(const device::DisplayImage& image, const LcdPlacement& place, uint32_t pale,
                 uint32_t dark, uint8_t* pixels, int32_t pitch, int32_t width, int32_t height);
// The display at `scale`, nearest neighbour, as 8-bit RGB rows for a PNG.
std::vector<uint8_t> ScaledRgb(const device::DisplayImage& image, int32_t scale);
