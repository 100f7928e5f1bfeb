// The LCD as terminal text: braille cells (2 x 4 pixels) or quadrant block cells (2 x 2), and the
// escape sequences that redraw only the cells that changed since the last picture. A cell that
// is mostly black is drawn as its white dots in reverse video, so that black reads as a mass and
// white text on black (a highlighted menu item, a title bar) reads as well as black text on
// white.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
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
  CellStyle Style() const { return style_; }

  // Where the picture's top left cell goes on the screen (0-based); forgets what was drawn.
  void SetOrigin(int32_t row, int32_t column);
  // Forgets what was drawn, so the next Render draws every cell.
  void Invalidate() { drawn_ = false; }
  // The SGR sequence of the cells' colours (empty: the LCD's dark on pale); a race's ghost is grey.
  void SetColours(std::string sgr) { colours_ = std::move(sgr); }

  // The bytes that bring the screen from the last picture to `image`: cursor moves and UTF-8
  // cells in the LCD's colours, reverse video switched on and off only where it changes, then
  // the colours reset. Empty when nothing changed.
  std::string Render(const device::DisplayImage& image);

  // The cell pattern at (column, row) of `image`: bit i set when dot i is black (braille dots
  // 1..8 as bits 0..7; blocks: bit 0 top left, 1 top right, 2 bottom left, 3 bottom right).
  uint8_t Pattern(const device::DisplayImage& image, int32_t column, int32_t row) const;
  // The UTF-8 text of one cell.
  static std::string CellText(CellStyle style, uint8_t pattern);
  // True when the cell at (column, row) is drawn in reverse video. Black mass is drawn solid
  // and line art as dots, since a real font's braille dots are small and sparse: reversed are
  // black areas (each cell row more than half black across the cell and the kDarkReach cells on
  // either side, two cell rows high), a figure's solid parts (black pixels with black all round,
  // more than a bold letter's corner), the mostly black cells joined to those, and their rim.
  bool Reversed(const device::DisplayImage& image, int32_t column, int32_t row) const;
  // The same for every cell, row by row: 1 where the cell is drawn in reverse video.
  std::vector<uint8_t> ReversedCells(const device::DisplayImage& image) const {
    return ReversedCells(image, Patterns(image));
  }
  static constexpr int32_t kDarkReach = 3;

 private:
  std::vector<uint8_t> Patterns(const device::DisplayImage& image) const;
  // More than half black across columns `from` to `to` of `row`.
  bool Dark(const std::vector<uint8_t>& patterns, int32_t from, int32_t to, int32_t row) const;
  bool InDarkArea(const std::vector<uint8_t>& patterns, int32_t column, int32_t row) const;
  int32_t CellPixels(int32_t row) const;
  std::vector<uint8_t> ReversedCells(const device::DisplayImage& image,
                                     const std::vector<uint8_t>& patterns) const;

  CellStyle style_;
  int32_t height_;
  int32_t columns_;
  int32_t rows_;
  int32_t originRow_ = 0;
  int32_t originColumn_ = 0;
  bool drawn_ = false;
  std::string colours_;
  std::vector<uint16_t> cells_;  // what each cell shows: the pattern, 0x100 in reverse video
};
