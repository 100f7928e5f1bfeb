// Scaling and colouring of the LCD picture for the window and its screenshots.
#include "host/window/lcd_view.h"

#include <algorithm>
#include <cstring>

// Takes the smaller of the two whole quotients, so both sides fit: a 500 x 260 area and a 160 x
// 100 picture give min(3, 2) = 2. An empty picture returns 1 before the divisions, which would
// otherwise divide by zero.
int32_t LargestScale(int32_t areaWidth, int32_t areaHeight, int32_t lcdWidth, int32_t lcdHeight) {
  if (lcdWidth <= 0 || lcdHeight <= 0) return 1;
  return std::max(1, std::min(areaWidth / lcdWidth, areaHeight / lcdHeight));
}

LcdPlacement PlaceLcd(int32_t areaWidth, int32_t areaHeight, int32_t lcdWidth, int32_t lcdHeight) {
  LcdPlacement placement;
  placement.scale = LargestScale(areaWidth, areaHeight, lcdWidth, lcdHeight);
  placement.width = lcdWidth * placement.scale;
  placement.height = lcdHeight * placement.scale;
  // A window smaller than the picture at 1x shows its top left corner rather than a shrunk one.
  placement.x = std::max(0, (areaWidth - placement.width) / 2);
  // An odd leftover pixel falls below the picture, since the halving rounds down.
  placement.y = std::max(0, (areaHeight - placement.height) / 2);
  return placement;
}

void PaintScaled(const device::DisplayImage& image, const LcdPlacement& place, uint32_t pale,
                 uint32_t dark, uint8_t* pixels, int32_t pitch, int32_t width, int32_t height) {
  // Clipping first keeps every write inside the buffer and makes y - place.y and x - place.x
  // non-negative in the divisions below.
  const int32_t left = std::max(0, place.x);
  const int32_t right = std::min(width, place.x + place.width);
  const int32_t top = std::max(0, place.y);
  const int32_t bottom = std::min(height, place.y + place.height);
  if (left >= right || top >= bottom) return;
  const size_t rowBytes = size_t(right - left) * sizeof(uint32_t);
  for (int32_t y = top; y < bottom;) {
    // place.scale must be at least 1, as PlaceLcd ensures.
    const int32_t lcdY = (y - place.y) / place.scale;
    auto* row = reinterpret_cast<uint32_t*>(pixels + size_t(y) * size_t(pitch)) + left;
    for (int32_t x = left; x < right; ++x) {
      row[x - left] = image.Pixel((x - place.x) / place.scale, lcdY) ? dark : pale;
    }
    // The other screen rows of the same LCD row are copies.
    const int32_t end = std::min(bottom, place.y + (lcdY + 1) * place.scale);
    // With place.y = -4 and scale 3, y = 0 lies in LCD row 1, which ends at 2, so only screen row
    // 1 is copied.
    for (++y; y < end; ++y) {
      std::memcpy(pixels + size_t(y) * size_t(pitch) + size_t(left) * sizeof(uint32_t), row,
                  rowBytes);
    }
  }
}

std::vector<uint8_t> ScaledRgb(const device::DisplayImage& image, int32_t scale) {
  const int32_t width = image.width * scale;
  const int32_t height = image.height * scale;
  std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t colour = image.Pixel(x / scale, y / scale) ? kLcdDark : kLcdPale;
      uint8_t* out = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
      // Shifts fix the order as red, green, blue whatever the machine's byte order: 0xC7CFA8
      // becomes C7, CF, A8.
      out[0] = uint8_t(colour >> 16);
      out[1] = uint8_t(colour >> 8);
      out[2] = uint8_t(colour);
    }
  }
  return rgb;
}
