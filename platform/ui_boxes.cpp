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
        case kKeyEscape:  // Escape keeps what the question would discard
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

namespace {

// The status text's wrapped lines in pages that fit the display; a page after the first does
// not begin with the empty lines that parted it from the page before.
std::vector<std::vector<std::string>> StatusPages(const std::string& text, int32_t width,
                                                  int32_t height) {
  const std::vector<std::string> lines = uidraw::Wrap(text, BoxWidth(width) - 2 * kInset);
  const size_t room =
      static_cast<size_t>(std::max(1, (height - 4 - 2 * kInset) / uidraw::kLineHeight));
  std::vector<std::vector<std::string>> pages(1);
  for (const std::string& line : lines) {
    if (pages.back().size() == room) pages.emplace_back();
    if (pages.size() > 1 && pages.back().empty() && line.empty()) continue;
    pages.back().push_back(line);
  }
  if (pages.size() > 1 && pages.back().empty()) pages.pop_back();
  return pages;
}

}  // namespace

int32_t StatusBox::PageCount(int32_t displayWidth, int32_t displayHeight) const {
  return static_cast<int32_t>(StatusPages(text_, displayWidth, displayHeight).size());
}

void StatusBox::Paint(Bitmap* s) const {
  Paint(s, 0);
}

void StatusBox::Paint(Bitmap* s, int32_t page) const {
  const std::vector<std::vector<std::string>> pages = StatusPages(text_, s->width, s->height);
  const size_t shown = static_cast<size_t>(std::clamp<int32_t>(page, 0, pages.size() - 1));
  const std::vector<std::string>& lines = pages[shown];
  // Every page of a long text has the first page's box, so the box stays put as pages turn.
  const int32_t h = static_cast<int32_t>(pages[0].size()) * uidraw::kLineHeight + 2 * kInset;
  const int32_t w = BoxWidth(s->width);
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
  const int32_t pages = PageCount(uidraw::DisplayWidth(), uidraw::DisplayHeight());
  int32_t page = 0;
  uidraw::OnSurface([this](Bitmap* s) { Paint(s, 0); });
  if (ticks_ > 0) {
    // Each page gets an equal share; the last one also takes what the division leaves over.
    const int32_t share = std::max(1, ticks_ / pages);
    RimSetTimer(kStatusTimer, pages > 1 ? share : ticks_, 0);
    for (;;) {
      Message message;
      RimGetMessage(&message);
      if (NoOneThere(message) || EndsEarly(message)) break;
      if (message.device == kDeviceTimer && message.subMessage == kStatusTimer) {
        if (++page >= pages) break;
        uidraw::OnSurface([this, page](Bitmap* s) { Paint(s, page); });
        const int32_t last = std::max(1, ticks_ - share * (pages - 1));
        RimSetTimer(kStatusTimer, page + 1 == pages ? last : share, 0);
      }
    }
    RimKillTimer(kStatusTimer);
  }
  uidraw::RestoreSurface(under);
}
