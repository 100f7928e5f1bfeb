// Scaling and colouring of the LCD picture for the window and its screenshots.
#include "host/window/lcd_view.h"

#include <algorithm>
#include <cstring>

// Works out, in whole-number scales only, where the LCD pictures sit in an area, and turns their
// two-state pixels into coloured ones. LargestScale feeds both placements: PlaceLcd centres one
// picture with it, while PlaceRace starts from it and steps down through RaceAtScale until both
// screens fit. PaintScaled takes such a placement and clips whatever hangs over the target's
// edges. ScaledRgb needs no placement, only a scale. The functions share no state.
int32_t LargestScale(int32_t areaWidth, int32_t areaHeight, int32_t lcdWidth, int32_t lcdHeight) {
  if (lcdWidth <= 0 || lcdHeight <= 0) return 1;
  // The divisions round down: a 100 x 60 picture in 640 x 480 gives min(6, 8) = 6. An area smaller
  // than the picture gives 0, raised to 1, so the result may not fit.
  return std::max(1, std::min(areaWidth / lcdWidth, areaHeight / lcdHeight));
}

LcdPlacement PlaceLcd(int32_t areaWidth, int32_t areaHeight, int32_t lcdWidth, int32_t lcdHeight) {
  LcdPlacement placement;
  placement.scale = LargestScale(areaWidth, areaHeight, lcdWidth, lcdHeight);
  placement.width = lcdWidth * placement.scale;
  placement.height = lcdHeight * placement.scale;
  // A window smaller than the picture at 1x shows its top left corner rather than a shrunk one.
  placement.x = std::max(0, (areaWidth - placement.width) / 2);
  placement.y = std::max(0, (areaHeight - placement.height) / 2);
  return placement;
}

namespace {

// Scales 1, 2, 3, 4 give 1, 2, 2, 3, so the result stays at least 1 for a scale of at least 1.
int32_t GhostScale(int32_t scale) {
  return scale > 2 ? scale - 1 : scale;
}

}  // namespace

RaceLayout RaceAtScale(const RaceShapes& shapes, int32_t scale, bool across) {
  RaceLayout race;
  const int32_t ghostScale = GhostScale(scale);
  race.player = {0, 0, shapes.lcdWidth * scale, shapes.lcdHeight * scale, scale};
  race.ghost = {0, 0, shapes.ghostWidth * ghostScale, shapes.ghostHeight * ghostScale, ghostScale};
  const int32_t gap = 4 * scale;  // four of the player's pixels between the screens
  if (across) {
    race.ghost.x = race.player.width + gap;
    race.width = race.ghost.x + race.ghost.width;
    race.height = std::max(race.player.height, race.ghost.height);
  } else {
    race.ghost.y = race.player.height + gap;
    race.width = std::max(race.player.width, race.ghost.width);
    race.height = race.ghost.y + race.ghost.height;
    // The total width is that of the wider screen, so at least one of these two offsets is 0.
    race.player.x = (race.width - race.player.width) / 2;
    race.ghost.x = (race.width - race.ghost.width) / 2;
  }
  // The caption as large as the ghost's width takes, half the ghost's scale at most.
  for (int32_t s = std::max(1, (ghostScale + 1) / 2); s >= 1; --s) {
    // A ghost at scale 3 tries caption scales 2, then 1. If neither fits, the caption keeps its
    // default width of 0 and the test below drops it.
    if (shapes.captionWidth * s > race.ghost.width) continue;
    race.caption = {0, 0, shapes.captionWidth * s, shapes.captionHeight * s, s};
    break;
  }
  if (race.caption.scale > 0 && race.caption.width > 0) {
    race.caption.x = race.ghost.x + (race.ghost.width - race.caption.width) / 2;
    race.caption.y = race.ghost.y + race.ghost.height + ghostScale;
    // Under the ghost across, where the player's taller screen leaves room; below, it adds a band.
    if (across && race.caption.y + race.caption.height > race.height) {
      race.caption = {};
    } else if (!across) {
      race.height = race.caption.y + race.caption.height;
    }
  } else {
    race.caption = {};
  }
  return race;
}

RaceLayout PlaceRace(int32_t areaWidth, int32_t areaHeight, const RaceShapes& shapes) {
  const bool across = areaWidth > areaHeight;
  auto fits = [&](const RaceLayout& race) {
    return race.width <= areaWidth && race.height <= areaHeight;
  };
  // The caption under screens one above the other is left out before they shrink for it.
  auto bare = [](RaceLayout race) {
    // Takes back the band that a caption added below the screens; side by side this gives the
    // height it already had.
    if (race.caption.width > 0 && race.caption.y >= race.ghost.y + race.ghost.height)
      race.height = std::max(race.player.y + race.player.height, race.ghost.y + race.ghost.height);
    race.caption = {};
    return race;
  };
  // The scale for the player's screen alone is the upper bound, as the ghost only adds to the
  // extent.
  int32_t scale = LargestScale(areaWidth, areaHeight, shapes.lcdWidth, shapes.lcdHeight);
  RaceLayout race = RaceAtScale(shapes, scale, across);
  while (scale > 1 && !fits(bare(race))) race = RaceAtScale(shapes, --scale, across);
  // At scale 1 even the bare layout may be too large; the offsets below are then 0 and it runs
  // over the right and bottom.
  if (!fits(race)) race = bare(race);
  const int32_t x = std::max(0, (areaWidth - race.width) / 2);
  const int32_t y = std::max(0, (areaHeight - race.height) / 2);
  for (LcdPlacement* place : {&race.player, &race.ghost, &race.caption}) {
    place->x += x;
    place->y += y;
  }
  return race;
}

// `place.scale` must be at least 1, since it divides here.
void PaintScaled(const device::DisplayImage& image, const LcdPlacement& place, uint32_t pale,
                 uint32_t dark, uint8_t* pixels, int32_t pitch, int32_t width, int32_t height) {
  // Clipping first keeps `x - place.x` from going negative: with place.x = -3 and scale 2, screen
  // column 0 shows LCD column 3 / 2 = 1.
  const int32_t left = std::max(0, place.x);
  const int32_t right = std::min(width, place.x + place.width);
  const int32_t top = std::max(0, place.y);
  const int32_t bottom = std::min(height, place.y + place.height);
  // Must come before the width is cast to size_t, where a negative one would become huge.
  if (left >= right || top >= bottom) return;
  const size_t rowBytes = size_t(right - left) * sizeof(uint32_t);
  for (int32_t y = top; y < bottom;) {
    const int32_t lcdY = (y - place.y) / place.scale;
    // The pitch counts bytes and may exceed the visible row, so the row is found in bytes before
    // the cast.
    auto* row = reinterpret_cast<uint32_t*>(pixels + size_t(y) * size_t(pitch)) + left;
    for (int32_t x = left; x < right; ++x) {
      row[x - left] = image.Pixel((x - place.x) / place.scale, lcdY) ? dark : pale;
    }
    // The other screen rows of the same LCD row are copies.
    const int32_t end = std::min(bottom, place.y + (lcdY + 1) * place.scale);
    // With place.y = 10 and scale 3, row 10 is painted, rows 11 and 12 are copied, and the outer
    // loop resumes at 13.
    for (++y; y < end; ++y) {
      std::memcpy(pixels + size_t(y) * size_t(pitch) + size_t(left) * sizeof(uint32_t), row,
                  rowBytes);
    }
  }
}

std::vector<uint8_t> ScaledRgb(const device::DisplayImage& image, int32_t scale) {
  const int32_t width = image.width * scale;
  const int32_t height = image.height * scale;
  // Widened before multiplying, so that a large picture's byte count does not overflow int32_t.
  std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t colour = image.Pixel(x / scale, y / scale) ? kLcdDark : kLcdPale;
      uint8_t* out = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
      out[0] = uint8_t(colour >> 16);
      out[1] = uint8_t(colour >> 8);
      out[2] = uint8_t(colour);
    }
  }
  return rgb;
}
