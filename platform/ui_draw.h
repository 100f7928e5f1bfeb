// Drawing helpers of the UI library and the home screen: rectangles, rules, frames and text in
// the system font on a column-major 1-bit surface, word wrapping, and access to the caller's
// surface on the device.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/device/device.h"
#include "platform/rim.h"

namespace uidraw {

constexpr int32_t kLineHeight = 8;    // one line of system-font text
constexpr int32_t kTitleHeight = 10;  // the inverted title bar
constexpr int32_t kMargin = 3;        // left and right of the body text

bool Pixel(const Bitmap& b, int32_t x, int32_t y);
void SetPixel(Bitmap* b, int32_t x, int32_t y, bool black);
void Fill(Bitmap* b, int32_t x, int32_t y, int32_t w, int32_t h, bool black);
void HLine(Bitmap* b, int32_t x, int32_t y, int32_t w, bool black = true);
void VLine(Bitmap* b, int32_t x, int32_t y, int32_t h, bool black = true);
// A one-pixel frame around the rectangle's edge, white inside, with a shadow right and below.
void Box(Bitmap* b, int32_t x, int32_t y, int32_t w, int32_t h);

// System-font text with its top-left at (x, y); only the glyphs' set pixels are drawn, in black
// or (white) in white. Returns the x after the text.
int32_t Text(Bitmap* b, int32_t x, int32_t y, const std::string& text, bool white = false);
int32_t TextWidth(const std::string& text);
// The text broken into lines no wider than `width`: at "\n", else between words, else inside a
// word that is wider than a line.
std::vector<std::string> Wrap(const std::string& text, int32_t width);
// `text` cut, with "..." when it is cut, to fit `width`.
std::string Fit(const std::string& text, int32_t width);

// The display's size (the device's, or the large display without a device).
int32_t DisplayWidth();
int32_t DisplayHeight();
// Runs `draw` on the calling thread's surface; nothing happens without a device. `draw` must not
// call a display service.
void OnSurface(const std::function<void(Bitmap* surface)>& draw);
std::vector<uint8_t> SaveSurface();
void RestoreSurface(const std::vector<uint8_t>& saved);

// A surface of the display's size for composing off the device.
struct Canvas {
  Bitmap bitmap;
  uint8_t pixels[device::kLargestDisplay.width * ColumnBytes(device::kLargestDisplay.height)] = {};
  Canvas(int32_t w, int32_t h);
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
};

}  // namespace uidraw
