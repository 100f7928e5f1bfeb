// leapwick_icon: writes the application's icon, the game's own AppIcon, as PNG files for the
// desktop: DIR/64/leapwick.png and DIR/128/leapwick.png, dark pixels on the pale LCD; with
// --web, the web page's icons instead: DIR/icon-192.png, DIR/icon-512.png and
// DIR/icon-maskable-512.png (the picture inside the middle that a round mask keeps).
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/media/picture_files.h"
#include "host/window/lcd_view.h"
#include "render/pictures.h"

namespace {

// The icon at the largest whole scale that leaves `margin` pixels of pale LCD round it in a
// `size` x `size` picture.
bool WriteIcon(const std::string& path, int32_t size, int32_t margin = 0) {
  const Bitmap& icon = AppIcon;
  const int32_t scale = (size - 2 * margin) / icon.width;
  const int32_t left = (size - icon.width * scale) / 2;
  const int32_t top = (size - icon.height * scale) / 2;
  std::vector<uint8_t> rgb;
  rgb.reserve(size_t(size) * size_t(size) * 3);
  for (int32_t y = 0; y < size; ++y) {
    for (int32_t x = 0; x < size; ++x) {
      const int32_t ix = (x - left) / scale;
      const int32_t iy = (y - top) / scale;
      const bool inside = x >= left && y >= top && ix < icon.width && iy < icon.height;
      const bool black =
          inside && ((icon.Data()[ix * icon.BytesPerColumn() + iy / 8] >> (iy % 8)) & 1) != 0;
      const uint32_t colour = black ? kLcdDark : kLcdPale;
      rgb.push_back(uint8_t(colour >> 16));
      rgb.push_back(uint8_t(colour >> 8));
      rgb.push_back(uint8_t(colour));
    }
  }
  std::string error;
  if (!WriteFileBytes(path, EncodePngRgb(size, size, rgb), &error)) {
    std::fprintf(stderr, "leapwick_icon: %s\n", error.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool web = argc == 3 && std::string(argv[1]) == "--web";
  if (argc != 2 && !web) {
    std::fprintf(stderr, "usage: leapwick_icon [--web] DIR\n");
    return 2;
  }
  const std::string dir = argv[argc - 1];
  mkdir(dir.c_str(), 0755);
  if (web) {
    // A maskable icon may be cut to a circle of 80 % of its width: the picture's corners stay
    // inside one.
    return WriteIcon(dir + "/icon-192.png", 192) && WriteIcon(dir + "/icon-512.png", 512) &&
                   WriteIcon(dir + "/icon-maskable-512.png", 512, 128)
               ? 0
               : 1;
  }
  for (int32_t size : {64, 128}) {
    const std::string sub = dir + "/" + std::to_string(size);
    mkdir(sub.c_str(), 0755);
    if (!WriteIcon(sub + "/leapwick.png", size)) return 1;
  }
  return 0;
}
