// Drawing the input display: labels for the handheld's inputs, grouped and aged on session time.
#include "host/media/input_strip.h"

#include <span>
#include <vector>

#include "platform/column_pixels.h"
#include "platform/system_font.h"

namespace {

// Turns recent inputs into a line of text or a small picture. Labels walks the marks from the
// newest back, picks those shown at the given time and merges runs; InputStripText joins the
// result and InputStrip draws it, so both show the same labels. NextInputStripChange applies the
// same two time limits to tell when to draw again. The marks must be in time order, oldest first,
// since both walks stop early on that order.
struct Label {
  std::string text;
  bool lit = false;
};

bool SameInput(const device::InputEvent& a, const device::InputEvent& b) {
  return a.kind == b.kind && (a.kind != device::InputKind::Key || a.character == b.character);
}

// Newest first; a run of one input is one label, lit when its newest is of the last game tick.
std::vector<Label> Labels(const std::deque<InputMark>& marks, int64_t atMs, int64_t pendingMs) {
  std::vector<Label> labels;
  const device::InputEvent* last = nullptr;
  int32_t count = 0;
  // Adds the count to the label just ended. On an empty list the count is still 0, which keeps
  // `back()` from being reached.
  auto close = [&] {
    if (count > 1) labels.back().text += " x" + std::to_string(count);
  };
  for (auto it = marks.rbegin(); it != marks.rend(); ++it) {
    // A mark too new is passed over, since older ones may show; one too old ends the walk. Without
    // `pendingMs`, a mark at 1000 shows from 1000 to 2999 and is lit up to 1099.
    if (it->ms > atMs + pendingMs) continue;
    if (it->ms <= atMs - kInputShownMs) break;
    if (last != nullptr && SameInput(*last, it->event)) {
      ++count;
      continue;
    }
    close();
    labels.push_back({InputLabel(it->event), it->ms > atMs - kInputLitMs});
    last = &it->event;
    count = 1;
  }
  close();
  return labels;
}

}  // namespace

std::string InputLabel(const device::InputEvent& event) {
  switch (event.kind) {
    case device::InputKind::RollUp:
      return "<";
    case device::InputKind::RollDown:
      return ">";
    case device::InputKind::Click:
      return "CLK";
    case device::InputKind::Home:
      return "HOME";
    case device::InputKind::Key:
      break;
  }
  if (event.character == device::kKeyEscape) return "ESC";
  if (event.character == device::kKeyBackspace) return "BKSP";
  if (event.character == ' ') return "SPC";
  if (event.character > ' ' && event.character <= '~') return std::string(1, char(event.character));
  return "?";
}

std::string InputStripText(const std::deque<InputMark>& marks, int64_t atMs, int64_t pendingMs) {
  std::string text;
  for (const Label& label : Labels(marks, atMs, pendingMs)) {
    if (!text.empty()) text += "  ";
    text += label.text;
  }
  return text;
}

device::DisplayImage InputStrip(const std::deque<InputMark>& marks, int64_t atMs, int32_t width,
                                int64_t pendingMs) {
  device::DisplayImage strip;
  strip.width = width;
  strip.height = kInputStripHeight;
  strip.pixels.assign(size_t(width) * size_t(ColumnBytes(strip.height)), 0);
  // Columns outside the strip are dropped, so a label may run over the right edge; rows are not
  // checked and must stay below the strip's height.
  auto ink = [&strip](int32_t x, int32_t y, bool black) {
    if (x >= 0 && x < strip.width) SetColumnPixel(strip.pixels.data(), strip.height, x, y, black);
  };
  for (int32_t x = 0; x < width; ++x) ink(x, 0, true);
  constexpr int32_t kTop = 2;
  int32_t left = 2;
  for (const Label& label : Labels(marks, atMs, pendingMs)) {
    const int32_t boxWidth = int32_t(label.text.size()) * kSystemFontAdvance + 2;
    if (left >= width) break;
    if (label.lit) {
      // The box starts a pixel left of the text and fills rows 1 to 10, under the rule in row 0;
      // the letters are then cleared out of it.
      for (int32_t x = left - 1; x < left - 1 + boxWidth; ++x)
        for (int32_t y = kTop - 1; y < strip.height; ++y) ink(x, y, true);
    }
    for (size_t i = 0; i < label.text.size(); ++i) {
      const int32_t at = left + int32_t(i) * kSystemFontAdvance;
      const std::span<const uint8_t> glyph = SystemFontGlyph(label.text[i]);
      for (size_t column = 0; column < glyph.size(); ++column) {
        for (int32_t y = 0; y < kSystemFontHeight; ++y) {
          if (((glyph[column] >> y) & 1) != 0) ink(at + int32_t(column), kTop + y, !label.lit);
        }
      }
    }
    left += boxWidth + kSystemFontAdvance;
  }
  return strip;
}

int64_t NextInputStripChange(const std::deque<InputMark>& marks, int64_t afterMs) {
  int64_t next = -1;
  for (const InputMark& mark : marks) {
    // A mark changes the strip when it appears, stops being lit and goes. With one at 1000 and
    // `afterMs` 1050, the candidates are 1100 and 3000, and 1100 wins.
    for (int64_t at : {mark.ms, mark.ms + kInputLitMs, mark.ms + kInputShownMs}) {
      if (at > afterMs && (next < 0 || at < next)) next = at;
    }
    if (mark.ms > afterMs) break;  // marks are in time order: later ones change later
  }
  return next;
}

device::DisplayImage WithStripBelow(const device::DisplayImage& picture,
                                    const device::DisplayImage& strip) {
  device::DisplayImage both;
  both.width = picture.width;
  both.height = picture.height + strip.height;
  both.pixels.assign(size_t(both.width) * size_t(ColumnBytes(both.height)), 0);
  for (int32_t x = 0; x < both.width; ++x) {
    for (int32_t y = 0; y < picture.height; ++y)
      if (picture.Pixel(x, y)) SetColumnPixel(both.pixels.data(), both.height, x, y, true);
    // A narrower strip leaves white to its right; a wider one is cut at the picture's width.
    if (x >= strip.width) continue;
    for (int32_t y = 0; y < strip.height; ++y)
      if (strip.Pixel(x, y))
        SetColumnPixel(both.pixels.data(), both.height, x, picture.height + y, true);
  }
  return both;
}
