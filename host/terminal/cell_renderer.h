// The LCD as terminal text: braille cells (2 x 4 pixels) or quadrant block cells (2 x 2), and the
// escape sequences that redraw only the cells that changed since the last picture. Where the
// picture is mostly black, cells are drawn as their white dots in reverse video, so that white
// text on black (a highlighted menu item, a title bar) reads as well as black text on white.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/device/device.h"

enum class CellStyle { Braille, Blocks };

class CellRenderer {
 public:
  CellRenderer(CellStyle style, int32_t width, int32_t height);

  static int32_t CellWidth(CellStyle) { return 2; }
  static int32_t CellHeight(CellStyle style) { return style == CellStyle::Braille ? 4 : 2; }
  int32_t Columns() const { return columns_; }
  int32_t Rows() const { return rows_; }

  // Where the picture's top left cell goes on the screen (0-based); forgets what was drawn.
  void SetOrigin(int32_t row, int32_t column);
  // Forgets what was drawn, so the next Render draws every cell.
  void Invalidate() { drawn_ = false; }

  // The bytes that bring the screen from the last picture to `image`: cursor moves and UTF-8
  // cells in the LCD's colours, reverse video switched on and off only where it changes, then
  // the colours reset. Empty when nothing changed.
  std::string Render(const device::DisplayImage& image);

  // The cell pattern at (column, row) of `image`: bit i set when dot i is black (braille dots
  // 1..8 as bits 0..7; blocks: bit 0 top left, 1 top right, 2 bottom left, 3 bottom right).
  uint8_t Pattern(const device::DisplayImage& image, int32_t column, int32_t row) const;
  // The UTF-8 text of one cell.
  static std::string CellText(CellStyle style, uint8_t pattern);
  // True when the cell at (column, row) is drawn in reverse video: it lies in a black area at
  // least two cell rows high, an area where each row is more than half black across the cell
  // and the cells on either side (kDarkReach of them). So a white letter's cells on a black bar
  // are all dark like the bar, while black text on white, even a bold stroke or a bar of a
  // large letter, stays dots on pale like the rest of its letters.
  bool Reversed(const device::DisplayImage& image, int32_t column, int32_t row) const;
  static constexpr int32_t kDarkReach = 3;

 private:
  std::vector<uint8_t> Patterns(const device::DisplayImage& image) const;
  bool Dark(const std::vector<uint8_t>& patterns, int32_t column, int32_t row) const;
  bool Reversed(const std::vector<uint8_t>& patterns, int32_t column, int32_t row) const;

  CellStyle style_;
  int32_t height_;
  int32_t columns_;
  int32_t rows_;
  int32_t originRow_ = 0;
  int32_t originColumn_ = 0;
  bool drawn_ = false;
  std::vector<uint16_t> cells_;  // what each cell shows: the pattern, 0x100 in reverse video
};
