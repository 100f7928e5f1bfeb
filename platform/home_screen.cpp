// The home screen: a header, the ribbon of application icons with a frame round the highlighted
// one, and that application's name below.
#include "platform/home_screen.h"

#include <algorithm>
#include <string>

#include "platform/ui_draw.h"

namespace home {

namespace {

// One thread repeats a cycle: it paints the whole screen, blocks for a message, lets the highlight
// react and brings an application to the front if one was clicked. The only state kept between
// rounds is the highlight, an index into a list that is fetched anew each time. Both input and
// painting therefore clamp it to the list they are given.
constexpr int32_t kCell = 24;  // an icon's place in the row
constexpr int32_t kIcon = 16;

// An application without an icon shows its initial in a frame.
void InitialIcon(Bitmap* s, int32_t x, int32_t y, const std::string& name) {
  // Each side is 14 pixels long and starts one pixel in, which leaves the four corners of the
  // 16-pixel box open.
  uidraw::HLine(s, x + 1, y, kIcon - 2);
  uidraw::HLine(s, x + 1, y + kIcon - 1, kIcon - 2);
  uidraw::VLine(s, x, y + 1, kIcon - 2);
  uidraw::VLine(s, x + kIcon - 1, y + 1, kIcon - 2);
  const std::string initial = name.empty() ? "?" : name.substr(0, 1);
  uidraw::Text(s, x + 6, y + 6, initial);
}

}  // namespace

int32_t HomeScreen::HandleInput(const Message& message,
                                const std::vector<device::ApplicationInfo>& apps) {
  const int32_t count = static_cast<int32_t>(apps.size());
  // The inner max keeps the upper bound at 0 for an empty list; std::clamp must not get a bound of
  // -1 below its lower one.
  highlight_ = std::clamp(highlight_, 0, std::max(0, count - 1));
  if (message.device != kDeviceKeypad || count == 0) return 0;
  switch (message.event) {
    case kEventWheelDown:
      highlight_ = std::min(highlight_ + 1, count - 1);
      return 0;
    case kEventWheelUp:
      highlight_ = std::max(highlight_ - 1, 0);
      return 0;
    case kEventWheelClick:
      return apps[static_cast<size_t>(highlight_)].id;
    default:
      return 0;
  }
}

void HomeScreen::Paint(Bitmap* s, const std::vector<device::ApplicationInfo>& apps) const {
  const int32_t w = s->width;
  const int32_t h = s->height;
  uidraw::Fill(s, 0, 0, w, h, false);
  uidraw::Fill(s, 0, 0, w, uidraw::kTitleHeight, true);
  uidraw::Text(s, uidraw::kMargin, 2, "Applications", true);

  const int32_t count = static_cast<int32_t>(apps.size());
  // Centred, then raised 4 pixels, but kept at least 4 below the header. A height of 160 gives
  // (160 - 24) / 2 - 4 = 64.
  const int32_t rowTop = std::max(uidraw::kTitleHeight + 4, (h - kCell) / 2 - 4);
  uidraw::HLine(s, 0, rowTop - 3, w);
  uidraw::HLine(s, 0, rowTop + kCell + 2, w);
  if (count == 0) {
    const std::string none = "No applications";
    uidraw::Text(s, (w - uidraw::TextWidth(none)) / 2, rowTop + 8, none);
    return;
  }
  const int32_t highlight = std::clamp(highlight_, 0, count - 1);
  const int32_t fits = std::max(1, w / kCell);
  // Scrolls just far enough to keep the highlight in the row. With width 160, 6 cells fit;
  // highlight 7 of 10 applications gives first = 2, so 2 to 7 are shown and the highlight is in
  // the last cell.
  const int32_t first = std::clamp(highlight - fits + 1, 0, std::max(0, count - fits));
  const int32_t shown = std::min(fits, count - first);
  const int32_t left = (w - shown * kCell) / 2;
  for (int32_t i = 0; i < shown; ++i) {
    const auto& app = apps[static_cast<size_t>(first + i)];
    const int32_t x = left + i * kCell + (kCell - kIcon) / 2;
    const int32_t y = rowTop + (kCell - kIcon) / 2;
    if (app.icon != nullptr && app.icon->Data() != nullptr) {
      // A larger icon is cropped to its top left 16 by 16 pixels; a smaller one is not centred.
      LcdRasterOp(kRopCopy, std::min<int32_t>(app.icon->width, kIcon),
                  std::min<int32_t>(app.icon->height, kIcon), app.icon, 0, 0, s, x, y);
    } else {
      InitialIcon(s, x, y, app.name);
    }
    if (first + i == highlight) {
      // A double frame round the highlighted icon.
      const int32_t fx = left + i * kCell;
      // The second ring is inset by one pixel, 22 long instead of 24. The icon begins 4 pixels
      // into the cell, so 2 stay clear between frame and icon.
      for (int32_t k = 0; k < 2; ++k) {
        uidraw::HLine(s, fx + k, rowTop + k, kCell - 2 * k);
        uidraw::HLine(s, fx + k, rowTop + kCell - 1 - k, kCell - 2 * k);
        uidraw::VLine(s, fx + k, rowTop + k, kCell - 2 * k);
        uidraw::VLine(s, fx + kCell - 1 - k, rowTop + k, kCell - 2 * k);
      }
    }
  }
  // Arrows tell of icons outside the row.
  const int32_t mid = rowTop + kCell / 2;
  if (first > 0) {
    // Columns 1, 2 and 3 get heights 1, 3 and 5, a triangle pointing left; the right arrow mirrors
    // it.
    for (int32_t k = 0; k < 3; ++k) uidraw::VLine(s, 1 + k, mid - k, 2 * k + 1);
  }
  if (first + shown < count) {
    for (int32_t k = 0; k < 3; ++k) uidraw::VLine(s, w - 2 - k, mid - k, 2 * k + 1);
  }
  const std::string name =
      uidraw::Fit(apps[static_cast<size_t>(highlight)].name, w - 2 * uidraw::kMargin);
  uidraw::Text(s, (w - uidraw::TextWidth(name)) / 2, rowTop + kCell + 6, name);
}

void HomeScreenMain() {
  HomeScreen home;
  for (;;) {
    auto* d = device::CurrentDevice();
    if (d == nullptr) return;
    const auto apps = d->Applications();
    uidraw::OnSurface([&](Bitmap* s) { home.Paint(s, apps); });
    Message message;
    RimGetMessage(&message);
    // The list is fetched again because applications may have been registered while the thread was
    // blocked.
    const int32_t open = home.HandleInput(message, d->Applications());
    // Application ids start at 1, so 0 can stand for nothing to open.
    if (open > 0) d->BringToFront(open);
  }
}

}  // namespace home
