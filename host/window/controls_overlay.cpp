// The controls panel: wrapping, drawing text with the system font, and placing the picture.
#include "host/window/controls_overlay.h"

#include <algorithm>
#include <span>

#include "platform/column_pixels.h"
#include "platform/system_font.h"

namespace {

// In unscaled picture pixels. The frame PlaceControls draws lies one pixel in from each edge, so a
// margin of 4 leaves two blank pixels between it and the text.
constexpr int32_t kMargin = 4;
constexpr int32_t kMinColumns = 40;

}  // namespace

// Breaks at the last space that fits and indents continuations by two spaces, which count towards
// the width. With 10 columns, "jump over the log" becomes "jump over" and "  the log". An empty
// line stays as an empty line.
std::vector<std::string> WrapLines(const std::vector<std::string>& lines, size_t columns) {
  // The floor keeps room for at least six characters after the indent, so the subtraction below
  // cannot wrap around and each pass shortens the rest.
  columns = std::max<size_t>(columns, 8);
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    std::string rest = line;
    std::string indent;
    while (indent.size() + rest.size() > columns) {
      const size_t room = columns - indent.size();
      // The search includes index `room` itself: a space there means the piece before it fills the
      // line exactly.
      size_t cut = rest.rfind(' ', room);
      if (cut == std::string::npos || cut == 0) cut = room;  // one long word: cut it anywhere
      out.push_back(indent + rest.substr(0, cut));
      rest = rest.substr(cut);
      while (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
      indent = "  ";
    }
    out.push_back(indent + rest);
  }
  return out;
}

int32_t TextColumns(int32_t width, int32_t margin) {
  return std::max<int32_t>(1, (width - 2 * margin) / kSystemFontAdvance);
}

// One byte of text takes one cell. The buffer starts all clear and only set glyph bits are drawn;
// bit 0 of a glyph column is its top row.
device::DisplayImage TextPicture(const std::vector<std::string>& lines, int32_t margin) {
  size_t longest = 0;
  for (const std::string& line : lines) longest = std::max(longest, line.size());
  device::DisplayImage picture;
  picture.width = int32_t(longest) * kSystemFontAdvance + 2 * margin;
  picture.height = int32_t(lines.size()) * kSystemFontHeight + 2 * margin;
  picture.pixels.assign(size_t(picture.width) * size_t(ColumnBytes(picture.height)), 0);
  for (size_t row = 0; row < lines.size(); ++row) {
    const int32_t top = margin + int32_t(row) * kSystemFontHeight;
    for (size_t i = 0; i < lines[row].size(); ++i) {
      const int32_t left = margin + int32_t(i) * kSystemFontAdvance;
      const std::span<const uint8_t> glyph = SystemFontGlyph(lines[row][i]);
      for (size_t column = 0; column < glyph.size(); ++column) {
        const int32_t x = left + int32_t(column);
        for (int32_t y = 0; y < kSystemFontHeight; ++y) {
          if (((glyph[column] >> y) & 1) == 0) continue;
          SetColumnPixel(picture.pixels.data(), picture.height, x, top + y, true);
        }
      }
    }
  }
  return picture;
}

std::vector<std::vector<std::string>> ControlsPages(const std::vector<std::string>& lines,
                                                    int32_t width, int32_t height) {
  const int32_t roomHeight = height * 9 / 10;
  // The same width PlaceControls has at scale 1, so lines wrapped here are not broken again there.
  const size_t columns = size_t(TextColumns(width * 9 / 10, kMargin));
  std::vector<std::string> wrapped = WrapLines(lines, columns);
  // Text that fits is returned unwrapped as a single page without a foot, which leaves
  // PlaceControls free to wrap it for a larger scale.
  if (int32_t(wrapped.size()) * kSystemFontHeight + 2 * kMargin <= roomHeight) return {lines};
  // Blank lines go before the pop, so that a trailing one is not what gets popped.
  std::erase(wrapped, std::string());
  wrapped.pop_back();  // "Any key goes back to the game": each page's foot says it
  // One row is kept for the foot, and a page takes at least one line so that the loop below
  // advances.
  const size_t perPage =
      size_t(std::max<int32_t>(1, (roomHeight - 2 * kMargin) / kSystemFontHeight - 1));
  // Rounds up: 23 lines at 10 a page make 3 pages.
  const size_t count = (wrapped.size() + perPage - 1) / perPage;
  std::vector<std::vector<std::string>> pages;
  for (size_t first = 0; first < wrapped.size(); first += perPage) {
    std::vector<std::string> page(
        wrapped.begin() + long(first),
        wrapped.begin() + long(std::min(wrapped.size(), first + perPage)));
    const std::string foot = "Page " + std::to_string(pages.size() + 1) + "/" +
                             std::to_string(count) + ": Down, Up; other keys: the game";
    // With one-digit numbers the long foot takes 40 columns; narrower pages get the short one.
    page.push_back(foot.size() <= columns ? foot
                                          : "Page " + std::to_string(pages.size() + 1) + "/" +
                                                std::to_string(count) + " (Down, Up)");
    pages.push_back(std::move(page));
  }
  return pages;
}

ControlsPanel PlaceControls(const std::vector<std::string>& lines, int32_t width, int32_t height) {
  // The largest scale at which the lines, wrapped to the width that scale leaves (but never to
  // fewer than kMinColumns, which would break every line), fit nine tenths of the area; at 1x
  // whatever does not fit is cut.
  const int32_t roomWidth = width * 9 / 10;
  const int32_t roomHeight = height * 9 / 10;
  ControlsPanel panel;
  // Starts at the largest scale at which a single line with its margins fits the height. Scale 1
  // is always accepted, so the loop never ends without a picture.
  for (int32_t scale = std::max(1, roomHeight / (kSystemFontHeight + 2 * kMargin)); scale >= 1;
       --scale) {
    const int32_t columns = std::max(1, (roomWidth / scale - 2 * kMargin) / kSystemFontAdvance);
    if (scale > 1 && columns < kMinColumns) continue;
    panel.picture = TextPicture(WrapLines(lines, size_t(columns)), kMargin);
    // Only the height needs a test, since the wrapping has already bounded the width for this
    // scale.
    if (scale == 1 || panel.picture.height * scale <= roomHeight) {
      panel.place.scale = scale;
      break;
    }
  }
  // A frame just inside the margin, so the panel stands apart from a dark picture.
  device::DisplayImage& p = panel.picture;
  // Columns are stored one after another, each padded to whole bytes, so this must match the
  // stride TextPicture allocated: 20 rows take 3 bytes.
  const int32_t columnBytes = (p.height + 7) / 8;
  auto ink = [&p, columnBytes](int32_t x, int32_t y) {
    // Row 13 is bit 5 of its column's byte 1. Nothing checks the range here; the margins make the
    // picture at least 8 pixels each way, which keeps the frame's coordinates inside.
    p.pixels[size_t(x) * size_t(columnBytes) + size_t(y / 8)] |= uint8_t(1u << (y % 8));
  };
  for (int32_t x = 1; x < p.width - 1; ++x) {
    ink(x, 1);
    ink(x, p.height - 2);
  }
  for (int32_t y = 1; y < p.height - 1; ++y) {
    ink(1, y);
    ink(p.width - 2, y);
  }
  // The place is in pixels of the area, the picture in unscaled ones.
  panel.place.width = panel.picture.width * panel.place.scale;
  panel.place.height = panel.picture.height * panel.place.scale;
  // Centred, but a panel larger than the area starts at 0, so its top left stays in view and the
  // cut falls at the right and bottom.
  panel.place.x = std::max(0, (width - panel.place.width) / 2);
  panel.place.y = std::max(0, (height - panel.place.height) / 2);
  return panel;
}
