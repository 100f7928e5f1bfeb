// Drawing helpers of the UI library: pixels, rules, frames and system-font text on 1-bit
// surfaces, word wrapping, and the caller's surface on the device.
#include "platform/ui_draw.h"

#include <algorithm>
#include <cstring>

#include "platform/device/device_impl.h"
#include "platform/system_font.h"

namespace uidraw {

// Draws on 1-bit bitmaps and lends the drawing code the caller's surface on the device. Rules,
// frames and fills go through one raster operation, while text is set pixel by pixel with clipping
// at the bitmap's edges. Since every character advances the same distance, measuring, wrapping and
// shortening text only count characters. Saving and restoring the surface pass through OnSurface,
// which does nothing when there is no current device.
bool Pixel(const Bitmap& b, int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x >= b.width || y >= b.height || b.Data() == nullptr) return false;
  return ColumnPixel(b.Data(), b.height, x, y);
}

void SetPixel(Bitmap* b, int32_t x, int32_t y, bool black) {
  if (x < 0 || y < 0 || x >= b->width || y >= b->height || b->Data() == nullptr) return;
  SetColumnPixel(b->Data(), b->height, x, y, black);
}

void Fill(Bitmap* b, int32_t x, int32_t y, int32_t w, int32_t h, bool black) {
  LcdRasterOp(black ? kRopBlack : kRopWhite, w, h, nullptr, 0, 0, b, x, y);
}

void HLine(Bitmap* b, int32_t x, int32_t y, int32_t w, bool black) {
  Fill(b, x, y, w, 1, black);
}

void VLine(Bitmap* b, int32_t x, int32_t y, int32_t h, bool black) {
  Fill(b, x, y, 1, h, black);
}

// The shadow lies outside w by h, so callers leave one more column and row free. A box at 10, 20
// of 60 by 31 has its shadow in column 70 and row 51. The white fill must come first or it would
// wipe out the frame.
void Box(Bitmap* b, int32_t x, int32_t y, int32_t w, int32_t h) {
  Fill(b, x, y, w, h, false);
  HLine(b, x, y, w);
  HLine(b, x, y + h - 1, w);
  VLine(b, x, y, h);
  VLine(b, x + w - 1, y, h);
  HLine(b, x + 1, y + h, w);  // the shadow
  VLine(b, x + w, y + 1, h);
}

// Sets only the glyph's own pixels and leaves the background alone, so white text needs a black
// fill beneath it. Returns the x just after the last character.
int32_t Text(Bitmap* b, int32_t x, int32_t y, const std::string& text, bool white) {
  const FontRecord& font = SystemFont();
  int32_t pen = x;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= font.firstChar && c <= font.lastChar) {
      const int32_t index = c - font.firstChar;
      // The next character's offset ends this glyph, so the table needs one entry beyond the last
      // character. Each strip byte is a column with bit 0 at the top.
      for (int32_t col = font.glyphOffsets[index]; col < font.glyphOffsets[index + 1]; ++col) {
        const uint8_t bits = font.glyphStrip[col];
        for (int32_t row = 0; row < 8; ++row) {
          if ((bits >> row) & 1) SetPixel(b, pen + col - font.glyphOffsets[index], y + row, !white);
        }
      }
    }
    pen += kSystemFontAdvance;  // a character without a glyph keeps its place
  }
  return pen;
}

int32_t TextWidth(const std::string& text) {
  return static_cast<int32_t>(text.size()) * kSystemFontAdvance;
}

// Gives at least one line, even for an empty text. At width 30 a line holds 6 characters, and "one
// two three" becomes "one", "two", "three".
std::vector<std::string> Wrap(const std::string& text, int32_t width) {
  const size_t perLine = static_cast<size_t>(std::max(1, width / kSystemFontAdvance));
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t newline = text.find('\n', start);
    const std::string paragraph =
        text.substr(start, newline == std::string::npos ? std::string::npos : newline - start);
    // Break the paragraph between words; a word longer than a line is cut.
    size_t at = 0;
    // The body runs once even for an empty paragraph, which keeps blank lines in the result.
    do {
      size_t end = std::min(paragraph.size(), at + perLine);
      if (end < paragraph.size()) {
        // The search includes the character just past the line, so words that fill the line
        // exactly stay: with 7 characters a line, "one two" is not split.
        const size_t space = paragraph.rfind(' ', end);
        // A space at the start of the line is no use as a break, because the line would be empty.
        if (space != std::string::npos && space > at) end = space;
      }
      std::string line = paragraph.substr(at, end - at);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      lines.push_back(line);
      at = end;
      while (at < paragraph.size() && paragraph[at] == ' ') ++at;
    } while (at < paragraph.size());
    if (newline == std::string::npos) break;
    start = newline + 1;
    if (start == text.size()) break;  // a final "\n" ends the last line, it starts none
  }
  return lines;
}

// At width 30, "Settings" becomes "Set...". With room for three characters or fewer the text is
// simply cut, as the dots would fill it.
std::string Fit(const std::string& text, int32_t width) {
  const size_t fits = static_cast<size_t>(std::max(0, width / kSystemFontAdvance));
  if (text.size() <= fits) return text;
  if (fits <= 3) return text.substr(0, fits);
  return text.substr(0, fits - 3) + "...";
}

int32_t DisplayWidth() {
  LcdConfig config;
  LcdGetConfig(&config);
  return config.width;
}

int32_t DisplayHeight() {
  LcdConfig config;
  LcdGetConfig(&config);
  return config.height;
}

void OnSurface(const std::function<void(Bitmap* surface)>& draw) {
  if (auto* d = device::CurrentDevice()) d->DrawOnCallerSurface(draw);
}

// Stays empty without a device, and RestoreSurface then does nothing. The buffer is filled by
// reference and returned at once, so the draw call must finish inside OnSurface.
std::vector<uint8_t> SaveSurface() {
  std::vector<uint8_t> saved;
  OnSurface([&saved](Bitmap* surface) {
    saved.assign(surface->Data(), surface->Data() + surface->ByteSize());
  });
  return saved;
}

void RestoreSurface(const std::vector<uint8_t>& saved) {
  if (saved.empty()) return;
  OnSurface([&saved](Bitmap* surface) {
    std::memcpy(surface->Data(), saved.data(),
                std::min(saved.size(), static_cast<size_t>(surface->ByteSize())));
  });
}

// Sizes are clamped before the cast, as a negative one would wrap to a large uint16_t. The bitmap
// draws into the canvas's own pixels, so it must not outlive the canvas.
Canvas::Canvas(int32_t w, int32_t h)
    : bitmap(static_cast<uint16_t>(std::clamp(w, 0, device::kLargestDisplay.width)),
             static_cast<uint16_t>(std::clamp(h, 0, device::kLargestDisplay.height)), pixels) {}

}  // namespace uidraw
