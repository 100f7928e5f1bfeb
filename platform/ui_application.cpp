// UI32's application object: fonts, the screen in front, message handling, and the popup menu
// drawn over the screen in a framed box.
#include <algorithm>
#include <cstring>

#include "platform/device/device_impl.h"
#include "platform/ui.h"
#include "platform/ui_draw.h"

namespace {

// Runs the UI from one application object that remembers the screen in front and at most one popup
// menu. Messages go to the popup while it is open, otherwise to the screen, which is repainted
// off-screen and copied over when input changed it. Opening a popup saves the surface; every popup
// paint puts those pixels back before drawing the box, and closing restores them. The entry list
// and layout are worked out afresh for each paint from the menu's current marks. The highlight is
// a menu index, while the first shown position counts entries of that list.
constexpr int32_t kItemHeight = 9;
constexpr int32_t kSeparatorHeight = 5;
constexpr int32_t kArrowRoom = 4;  // above and below the entries of a menu that scrolls
constexpr int32_t kPad = 4;

// What the popup draws: the menu's choosable items, and separators only between two of them.
// Unavailable items are left out.
struct Entry {
  int32_t item;  // -1 for a separator
};

// A separator is held back until the next choosable item arrives, so leading and trailing ones
// vanish and neighbours merge. The items A, __, __, B, __ become A, separator, B.
std::vector<Entry> Entries(const UiMenu& menu) {
  std::vector<Entry> entries;
  bool separatorDue = false;
  for (int32_t i = 0; i < menu.itemCount; ++i) {
    if (menu.IsSeparator(i)) {
      separatorDue = !entries.empty();
    } else if (menu.IsChoosable(i)) {
      if (separatorDue) entries.push_back({-1});
      separatorDue = false;
      entries.push_back({i});
    }
  }
  return entries;
}

int32_t Height(const Entry& e) {
  return e.item < 0 ? kSeparatorHeight : kItemHeight;
}

struct PopupLayout {
  int32_t x = 0, y = 0, w = 0, h = 0;
  int32_t innerTop = 0;     // y of the first shown entry
  int32_t innerHeight = 0;  // room for entries
  bool scrolls = false;
};

// On a 160 by 160 display, 20 items need 180 pixels against a room of 154, so the menu scrolls:
// innerHeight is 146, h is 158, y is 1 and innerTop is 7. Three items need 27 and give h 31, y 64
// and innerTop 66.
PopupLayout LayOutPopup(const UiMenu& menu, const std::vector<Entry>& entries, int32_t width,
                        int32_t height) {
  PopupLayout l;
  int32_t textWidth = 30;
  int32_t total = 0;
  for (const Entry& e : entries) {
    if (e.item >= 0) textWidth = std::max(textWidth, uidraw::TextWidth(menu.ItemText(e.item)));
    total += Height(e);
  }
  // The 2 is for the frame's side columns. The cap at width - 4 leaves a column for the shadow
  // right of the box; DrawPopup shortens texts that no longer fit.
  l.w = std::min(textWidth + 2 * kPad + 2, width - 4);
  const int32_t room = height - 6;  // frame, padding and shadow inside the display
  l.scrolls = total > room;
  l.innerHeight = l.scrolls ? room - 2 * kArrowRoom : total;
  l.h = (l.scrolls ? l.innerHeight + 2 * kArrowRoom : l.innerHeight) + 4;
  l.x = (width - l.w) / 2;
  l.y = (height - l.h) / 2;
  l.innerTop = l.y + 2 + (l.scrolls ? kArrowRoom : 0);
  return l;
}

// The first shown entry that keeps the highlighted one in view.
int32_t Scrolled(const std::vector<Entry>& entries, int32_t first, int32_t highlight,
                 int32_t room) {
  int32_t at = -1;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].item == highlight) at = static_cast<int32_t>(i);
  }
  // The highlight is not among the entries, as when nothing can be chosen. The inner max keeps the
  // upper bound at 0 for an empty list, because clamp needs a valid range.
  if (at < 0) return std::clamp(first, 0, std::max(0, static_cast<int32_t>(entries.size()) - 1));
  // Show a separator just above the highlight when it fits.
  if (at <= first) return at > 0 && entries[static_cast<size_t>(at - 1)].item < 0 ? at - 1 : at;
  // The highlight lies below the first entry, so first advances only until everything down to the
  // highlight fits. With nine-pixel items and a room of 146, moving to entry 16 from first 0 needs
  // 153, so first becomes 1 and 144 fits. The first >= at test ends the loop even if a single
  // entry is too tall.
  for (;;) {
    int32_t used = 0;
    for (int32_t i = first; i <= at; ++i) used += Height(entries[static_cast<size_t>(i)]);
    if (used <= room || first >= at) return first;
    ++first;
  }
}

// The rows are 1, 3 and 5 pixels wide for an up arrow and 5, 3 and 1 for a down arrow, centred on
// cx.
void Arrow(Bitmap* s, int32_t cx, int32_t y, bool up) {
  for (int32_t row = 0; row < 3; ++row) {
    const int32_t half = up ? row : 2 - row;
    uidraw::HLine(s, cx - half, y + row, 2 * half + 1);
  }
}

// The first shown entry after the highlight moved, on a display of that size.
int32_t FirstShown(const UiMenu& menu, int32_t first, int32_t highlight, int32_t width,
                   int32_t height) {
  const std::vector<Entry> entries = Entries(menu);
  const PopupLayout l = LayOutPopup(menu, entries, width, height);
  // A menu that fits starts at entry 0, whatever position was kept before.
  return l.scrolls ? Scrolled(entries, first, highlight, l.innerHeight) : 0;
}

void DrawPopup(Bitmap* s, const UiMenu& menu, int32_t highlight, int32_t first) {
  const std::vector<Entry> entries = Entries(menu);
  const PopupLayout l = LayOutPopup(menu, entries, s->width, s->height);
  uidraw::Box(s, l.x, l.y, l.w, l.h);
  int32_t y = l.innerTop;
  size_t i = static_cast<size_t>(first);
  for (; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    // Only whole entries are drawn. Where i stops also tells the code below whether a down arrow
    // is due.
    if (y + Height(e) > l.innerTop + l.innerHeight) break;
    if (e.item < 0) {
      uidraw::HLine(s, l.x + 3, y + kSeparatorHeight / 2, l.w - 6);
    } else {
      // The width given to Fit undoes the padding and frame that LayOutPopup added, so both sums
      // must change together.
      const std::string text = uidraw::Fit(menu.ItemText(e.item), l.w - 2 * kPad - 2);
      if (e.item == highlight) {
        uidraw::Fill(s, l.x + 2, y, l.w - 4, kItemHeight, true);
        uidraw::Text(s, l.x + 1 + kPad, y + 1, text, true);
      } else {
        uidraw::Text(s, l.x + 1 + kPad, y + 1, text);
      }
    }
    y += Height(e);
  }
  if (l.scrolls) {
    const int32_t cx = l.x + l.w / 2;
    if (first > 0) Arrow(s, cx, l.y + 2, true);
    if (i < entries.size()) Arrow(s, cx, l.y + l.h - 2 - 3, false);
  }
}

}  // namespace

UiApplication::UiApplication() = default;
UiApplication::~UiApplication() = default;

// Numbers 0 and 1 do the same thing here: either one hands the font's record to the current
// device. Other numbers, a null font or no device leave the font as it was.
void UiApplication::InstallFont(int32_t number, UiFont* font) {
  if ((number != 0 && number != 1) || font == nullptr) return;
  if (auto* d = device::CurrentDevice()) d->SetCallerFont(font->Record());
}

int32_t UiApplication::StartApplication() {
  return 0;
}

// The pointer is kept, not owned, and later messages go through it, so the screen must live until
// another one or null replaces it. Null paints nothing and leaves the old pixels in place.
void UiApplication::ShowScreen(UiScreen* screen) {
  screen_ = screen;
  RepaintScreen();
}

void UiApplication::RepaintScreen() {
  if (screen_ == nullptr || device::CurrentDevice() == nullptr) return;
  uidraw::Canvas canvas(uidraw::DisplayWidth(), uidraw::DisplayHeight());
  screen_->Paint(&canvas.bitmap);  // the screen's own drawing runs outside the display lock
  uidraw::OnSurface([&canvas](Bitmap* surface) {
    // The smaller of the two sizes is copied, since the canvas is limited to the largest display
    // and need not match the surface.
    std::memcpy(surface->Data(), canvas.pixels,
                static_cast<size_t>(std::min(surface->ByteSize(), canvas.bitmap.ByteSize())));
  });
}

int32_t UiApplication::HandleMessage(const Message* message) {
  if (message == nullptr) return 0;
  if (popup_ != nullptr) return HandlePopupMessage(*message);
  if (screen_ != nullptr) {
    const int32_t result = screen_->HandleInput(*message);
    // TakeChanged reports a change once, so it is asked after each message, whatever HandleInput
    // returned.
    if (screen_->TakeChanged()) RepaintScreen();
    return result;
  }
  if (message->device != kDeviceKeypad) return 0;
  if (message->event == kEventWheelClick) return kUiMenuAsked;
  return message->event == kEventKeyDown ? kUiKeyNotUsed : 0;
}

int32_t UiApplication::KeyToChar(int32_t subMessage) {
  return subMessage;
}

// A result other than 0 does not close the popup; it stays up until ClosePopup or another
// PopupMenu call.
int32_t UiApplication::HandlePopupMessage(const Message& message) {
  if (message.device != kDeviceKeypad) return 0;
  switch (message.event) {
    case kEventWheelDown:
    case kEventWheelUp: {
      const int32_t step = message.event == kEventWheelDown ? 1 : -1;
      if (highlight_ < 0) return 0;
      // The search starts beside the highlight, so the current item is not found again. When it
      // gives -1 the highlight stays put and nothing is redrawn.
      const int32_t next = popup_->NextChoosable(highlight_ + step, step);
      if (next >= 0 && next != highlight_) {
        highlight_ = next;
        PaintPopup();
      }
      return 0;
    }
    case kEventWheelClick:
      if (highlight_ < 0) return 0;  // nothing can be chosen
      // itemCount is an int8_t, so a valid index fits the byte. The choice is also where the
      // highlight starts when this menu next opens.
      popup_->selectedItem = static_cast<uint8_t>(highlight_);
      return kUiMenuAsked;
    case kEventKeyDown:
      if (message.subMessage == kKeyEscape) return kUiPopupEscaped;
      if (message.subMessage == kKeyBackspace) return kUiPopupBackspaced;
      return 0;
    default:
      return 0;
  }
}

void UiApplication::PopupMenu(UiMenu* menu) {
  // The old popup goes first, so that SaveSurface below records the screen and not the old box. A
  // null menu therefore just closes what is open.
  if (popup_ != nullptr) ClosePopup();
  if (menu == nullptr) return;
  popup_ = menu;
  const int32_t start = menu->selectedItem;
  highlight_ = menu->NextChoosable(start, 1);
  // If nothing from the selected item onwards can be chosen, the search goes backwards: with the
  // last of items 0 to 3 marked and selected, the highlight lands on 2 if that is choosable.
  if (highlight_ < 0) highlight_ = menu->NextChoosable(start, -1);
  firstShown_ = 0;
  underPopup_ = uidraw::SaveSurface();
  PaintPopup();
}

void UiApplication::PaintPopup() {
  if (popup_ == nullptr) return;
  firstShown_ =
      FirstShown(*popup_, firstShown_, highlight_, uidraw::DisplayWidth(), uidraw::DisplayHeight());
  UiMenu* menu = popup_;
  const int32_t highlight = highlight_;
  const int32_t first = firstShown_;
  uidraw::OnSurface([&](Bitmap* surface) {
    // Starting from the saved pixels removes the previous box, which may have been larger if items
    // were marked since.
    if (!underPopup_.empty()) {
      std::memcpy(surface->Data(), underPopup_.data(),
                  std::min(underPopup_.size(), static_cast<size_t>(surface->ByteSize())));
    }
    DrawPopup(surface, *menu, highlight, first);
  });
}

void UiApplication::ClosePopup() {
  if (popup_ == nullptr) return;
  popup_ = nullptr;
  highlight_ = -1;
  uidraw::RestoreSurface(underPopup_);
  underPopup_.clear();
}
