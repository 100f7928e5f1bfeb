// Scaling and colouring of the LCD picture for the window and its screenshots.
#include "host/window/lcd_view.h"

#include <algorithm>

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
  placement.y = std::max(0, (areaHeight - placement.height) / 2);
  return placement;
}

void PaintLcd(const device::DisplayImage& image, uint32_t* pixels) {
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      pixels[y * image.width + x] = 0xFF000000u | (image.Pixel(x, y) ? kLcdDark : kLcdPale);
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
      out[0] = uint8_t(colour >> 16);
      out[1] = uint8_t(colour >> 8);
      out[2] = uint8_t(colour);
    }
  }
  return rgb;
}
