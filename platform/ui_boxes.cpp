// UI32 message boxes: the yes/no question and the status text, both drawn over the screen in a
// framed box and taken down again afterwards.
#include <algorithm>

#include "platform/ui.h"
#include "platform/ui_draw.h"

namespace {

constexpr int32_t kStatusTimer = 0x5354;  // a timer id of the library's own
constexpr int32_t kButtonWidth = 25;
constexpr int32_t kButtonHeight = 11;
constexpr int32_t kInset = 5;

// The device never sends an all-zero message; RimGetMessage gives one only when the caller is
// not a device thread, where nobody could ever answer.
bool NoOneThere(const Message& m) {
  return m.device == 0 && m.event == 0;
}

int32_t BoxWidth(int32_t displayWidth) {
  return displayWidth - 16;
}

// The lines of `text` that fit a box of `width` on a display `height` high, leaving `below`.
std::vector<std::string> BoxLines(const std::string& text, int32_t width, int32_t height,
                                  int32_t below) {
  std::vector<std::string> lines = uidraw::Wrap(text, width - 2 * kInset);
  const int32_t room = (height - 4 - 2 * kInset - below) / uidraw::kLineHeight;
  if (static_cast<int32_t>(lines.size()) > room)
    lines.resize(static_cast<size_t>(std::max(1, room)));
  return lines;
}

void Button(Bitmap* s, int32_t x, int32_t y, const char* label, bool highlighted) {
  const int32_t textX = x + (kButtonWidth - uidraw::TextWidth(label)) / 2 + 1;
  if (highlighted) {
    uidraw::Fill(s, x, y, kButtonWidth, kButtonHeight, true);
    uidraw::Text(s, textX, y + 2, label, true);
  } else {
    uidraw::Fill(s, x, y, kButtonWidth, kButtonHeight, false);
    uidraw::HLine(s, x + 1, y, kButtonWidth - 2);
    uidraw::HLine(s, x + 1, y + kButtonHeight - 1, kButtonWidth - 2);
    uidraw::VLine(s, x, y + 1, kButtonHeight - 2);
    uidraw::VLine(s, x + kButtonWidth - 1, y + 1, kButtonHeight - 2);
    uidraw::Text(s, textX, y + 2, label);
  }
}

}  // namespace

QuestionBox::QuestionBox(const char* text, int32_t, int32_t) : text_(text != nullptr ? text : "") {}

void QuestionBox::Paint(Bitmap* s) const {
  const int32_t w = BoxWidth(s->width);
  const int32_t buttons = kButtonHeight + 3;
  const std::vector<std::string> lines = BoxLines(text_, w, s->height, buttons);
  const int32_t h = static_cast<int32_t>(lines.size()) * uidraw::kLineHeight + buttons + 2 * kInset;
  const int32_t x = (s->width - w) / 2;
  const int32_t y = std::max(0, (s->height - h) / 2);
  uidraw::Box(s, x, y, w, h);
  int32_t line = y + kInset;
  for (const std::string& text : lines) {
    uidraw::Text(s, x + kInset, line, text);
    line += uidraw::kLineHeight;
  }
  const int32_t buttonY = line + 3;
  const int32_t gap = 8;
  const int32_t left = x + (w - 2 * kButtonWidth - gap) / 2;
  Button(s, left, buttonY, "Yes", yesHighlighted_);
  Button(s, left + kButtonWidth + gap, buttonY, "No", !yesHighlighted_);
}

int32_t QuestionBox::HandleInput(const Message& message) {
  if (message.device != kDeviceKeypad) return -1;
  switch (message.event) {
    case kEventWheelDown:
      yesHighlighted_ = false;
      return -1;
    case kEventWheelUp:
      yesHighlighted_ = true;
      return -1;
    case kEventWheelClick:
      return yesHighlighted_ ? 0 : 1;
    case kEventKeyDown:
      switch (message.subMessage) {
        case 'y':
        case 'Y':
        case 27:  // Escape keeps what the question would discard
          return 0;
        case 'n':
        case 'N':
          return 1;
        default:
          return -1;
      }
    default:
      return -1;
  }
}

int32_t QuestionBox::Ask(UiApplication*) {
  yesHighlighted_ = true;
  const std::vector<uint8_t> under = uidraw::SaveSurface();
  uidraw::OnSurface([this](Bitmap* s) { Paint(s); });
  int32_t answer = -1;
  while (answer < 0) {
    Message message;
    RimGetMessage(&message);
    if (NoOneThere(message)) {
      answer = 0;
      break;
    }
    const bool wasYes = yesHighlighted_;
    answer = HandleInput(message);
    if (answer < 0 && wasYes != yesHighlighted_) {
      uidraw::OnSurface([this](Bitmap* s) { Paint(s); });
    }
  }
  uidraw::RestoreSurface(under);
  return answer;
}

StatusBox::StatusBox(const char* text, int32_t ticks) : StatusBox(text, 0, ticks) {}

StatusBox::StatusBox(const char* text, int32_t, int32_t ticks)
    : text_(text != nullptr ? text : ""), ticks_(ticks) {}

bool StatusBox::EndsEarly(const Message& message) {
  return message.device == kDeviceKeypad &&
         (message.event == kEventWheelClick || message.event == kEventKeyDown);
}

void StatusBox::Paint(Bitmap* s) const {
  const int32_t w = BoxWidth(s->width);
  const std::vector<std::string> lines = BoxLines(text_, w, s->height, 0);
  const int32_t h = static_cast<int32_t>(lines.size()) * uidraw::kLineHeight + 2 * kInset;
  const int32_t x = (s->width - w) / 2;
  const int32_t y = std::max(0, (s->height - h) / 2);
  uidraw::Box(s, x, y, w, h);
  int32_t line = y + kInset;
  for (const std::string& text : lines) {
    uidraw::Text(s, x + (w - uidraw::TextWidth(text)) / 2, line, text);
    line += uidraw::kLineHeight;
  }
}

void StatusBox::Show() {
  const std::vector<uint8_t> under = uidraw::SaveSurface();
  uidraw::OnSurface([this](Bitmap* s) { Paint(s); });
  if (ticks_ > 0) {
    RimSetTimer(kStatusTimer, ticks_, 0);
    for (;;) {
      Message message;
      RimGetMessage(&message);
      if (NoOneThere(message) || EndsEarly(message)) break;
      if (message.device == kDeviceTimer && message.subMessage == kStatusTimer) break;
    }
    RimKillTimer(kStatusTimer);
  }
  uidraw::RestoreSurface(under);
}
