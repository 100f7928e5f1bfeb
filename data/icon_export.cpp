// leapwick_icon: writes the application's icon, the game's own AppIcon, as PNG files for the
// desktop: DIR/64/leapwick.png and DIR/128/leapwick.png, dark pixels on the pale LCD.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/common/picture_files.h"
#include "host/window/lcd_view.h"
#include "render/pictures.h"

namespace {

// Enlarges the one-bit icon by whole-pixel repetition, turns it into RGB bytes and writes one PNG
// per size. The program stops at the first file that fails and returns 1; a wrong argument count
// returns 2.
bool WriteIcon(const std::string& path, int32_t size) {
  const Bitmap& icon = AppIcon;
  const int32_t scale = size / icon.width;
  std::vector<uint8_t> rgb;
  rgb.reserve(size_t(size) * size_t(size) * 3);
  for (int32_t y = 0; y < icon.height * scale; ++y) {
    for (int32_t x = 0; x < icon.width * scale; ++x) {
      const int32_t ix = x / scale;
      const int32_t iy = y / scale;
      // Pixels are stored by column, eight rows to a byte with the top row in the lowest bit: row
      // 10 is bit 2 of its column's second byte.
      const bool black = (icon.Data()[ix * icon.BytesPerColumn() + iy / 8] >> (iy % 8)) & 1;
      const uint32_t colour = black ? kLcdDark : kLcdPale;
      rgb.push_back(uint8_t(colour >> 16));
      rgb.push_back(uint8_t(colour >> 8));
      rgb.push_back(uint8_t(colour));
    }
  }
  std::string error;
  if (!WriteFileBytes(path, EncodePngRgb(icon.width * scale, icon.height * scale, rgb), &error)) {
    std::fprintf(stderr, "leapwick_icon: %s\n", error.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: leapwick_icon DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  // The result is not checked, so an existing directory is fine; one that could not be made shows
  // up when the PNG is written.
  mkdir(dir.c_str(), 0755);
  for (int32_t size : {64, 128}) {
    const std::string sub = dir + "/" + std::to_string(size);
    mkdir(sub.c_str(), 0755);
    if (!WriteIcon(sub + "/leapwick.png", size)) return 1;
  }
  return 0;
}
