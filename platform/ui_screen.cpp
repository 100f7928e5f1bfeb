// UI32 screens: the title bar and the body's fields, how a screen is drawn, and what the
// wheel and the keys do on it.
#include <algorithm>
#include <string>

#include "platform/ui.h"
#include "platform/ui_draw.h"

namespace {

constexpr int32_t kChoiceHeight = 10;
// Kept free at the right so that wrapped lines do not run under the scroll bar.
constexpr int32_t kScrollBarRoom = 4;

int32_t BodyTop(const UiScreen& screen) {
  return screen.Title() != nullptr ? uidraw::kTitleHeight + 2 : 2;
}

// Where a text field sits and how its text wraps.
struct TextLayout {
  int32_t top = 0;
  int32_t width = 0;
  int32_t visibleLines = 1;
  std::vector<std::string> lines;
  // The largest first line that still fills the view: 36 lines with 18 visible give 12 + 6 = 18.
  // It is 0 when everything fits.
  int32_t LastTop() const { return std::max(0, static_cast<int32_t>(lines.size()) - visibleLines); }
};

// Painting and wheel handling both use this, so the scroll limit matches the lines drawn. On a 160
// x 160 surface with top 12, the text is 160 - 6 - 4 = 150 wide and (160 - 12) / 8 = 18 lines are
// visible.
TextLayout LayOut(const TextField& field, int32_t top, int32_t width, int32_t height) {
  TextLayout layout;
  layout.top = top;
  layout.width = width - 2 * uidraw::kMargin - kScrollBarRoom;
  // At least one line, even where the field has no room, so that LastTop and the thumb size stay
  // meaningful.
  layout.visibleLines = std::max(1, (height - top) / uidraw::kLineHeight);
  layout.lines = uidraw::Wrap(field.Text(), layout.width);
  return layout;
}

// The top of the field at `index`, and of the whole body below the fields before it.
int32_t FieldTop(const UiScreen& screen, size_t index, int32_t height) {
  int32_t top = BodyTop(screen);
  for (size_t i = 0; i < index; ++i) {
    // A text field takes the rest of the body, so whatever follows it starts at the bottom edge
    // and Paint stops there.
    if (dynamic_cast<const TextField*>(screen.Fields()[i]) != nullptr) return height;
    top += kChoiceHeight;
  }
  return top;
}

// A null field gives null from both casts and so cannot take the focus.
bool Focusable(const UiField* field) {
  return dynamic_cast<const TextField*>(field) != nullptr ||
         dynamic_cast<const ChoiceField*>(field) != nullptr;
}

void PaintText(Bitmap* s, const TextField& field, const TextLayout& layout) {
  const int32_t last = layout.LastTop();
  // The stored position may lie past the end, after SetPosition for example; it is limited for
  // drawing only and the field is left as it is.
  const int32_t first = std::min(field.Position(), last);
  for (int32_t i = 0; i < layout.visibleLines; ++i) {
    const size_t line = static_cast<size_t>(first + i);
    if (line >= layout.lines.size()) break;
    uidraw::Text(s, uidraw::kMargin, layout.top + i * uidraw::kLineHeight, layout.lines[line]);
  }
  // Besides sparing short texts the bar, this keeps the division by last below from dividing by
  // zero.
  if (last == 0) return;
  // A scroll bar: a dotted track with a solid thumb where the view is.
  const int32_t x = s->width - 3;
  const int32_t trackTop = layout.top;
  const int32_t trackHeight = layout.visibleLines * uidraw::kLineHeight - 1;
  for (int32_t y = trackTop; y < trackTop + trackHeight; y += 2)
    uidraw::SetPixel(s, x + 1, y, true);
  const int32_t total = static_cast<int32_t>(layout.lines.size());
  // The thumb's share of the track is the visible share of the lines, but at least 4 pixels. With
  // 18 of 36 lines visible the track is 143 high and the thumb 143 * 18 / 36 = 71.
  const int32_t thumb = std::max(4, trackHeight * layout.visibleLines / total);
  // Multiplied before dividing to keep the fraction. In that example the thumb can travel 72
  // pixels, so first 9 of last 18 puts it 36 below the track's top.
  const int32_t at = trackTop + (trackHeight - thumb) * first / last;
  uidraw::Fill(s, x, at, 3, thumb, true);
}

std::string Label(const ChoiceField& field) {
  return field.label != nullptr ? field.label : "";
}

// The values of all choice fields line up after the longest label.
int32_t ValueColumn(const UiScreen& screen) {
  int32_t widest = 0;
  for (const UiField* f : screen.Fields()) {
    if (auto* choice = dynamic_cast<const ChoiceField*>(f)) {
      widest = std::max(widest, uidraw::TextWidth(Label(*choice)));
    }
  }
  // A widest label of 40 pixels puts the values at 3 + 40 + 5 = 48; without labels they start at
  // the margin.
  return uidraw::kMargin + widest + (widest > 0 ? 5 : 0);
}

void PaintChoice(Bitmap* s, const ChoiceField& field, int32_t top, int32_t x, bool focused) {
  uidraw::Text(s, uidraw::kMargin, top + 1, Label(field));
  const std::string value = field.ChoiceText();
  if (focused) {
    // The focused field's value is shown inverted, with a pixel of room round it.
    uidraw::Fill(s, x - 2, top, uidraw::TextWidth(value) + 3, kChoiceHeight - 1, true);
    uidraw::Text(s, x, top + 1, value, true);
  } else {
    uidraw::Text(s, x, top + 1, value);
  }
}

}  // namespace

UiScreen::UiScreen() = default;
UiScreen::~UiScreen() = default;

UiApplication* UiScreen::GetApplication() {
  return nullptr;
}

void UiScreen::Save() {}

void UiScreen::AddField(UiField* field, int32_t) {
  if (field == nullptr) return;
  // The screen keeps the pointer and does not delete the field, which must therefore outlive its
  // use here. The order of adding is the order of drawing and of focus.
  fields_.push_back(field);
}

void UiScreen::SetTitleField(TitleField* field, int32_t) {
  title_ = field;
}

// Reading clears the mark, so a caller must act on a true result: the next call gives false unless
// something has changed since.
bool UiScreen::TakeChanged() {
  const bool changed = changed_;
  changed_ = false;
  return changed;
}

bool UiScreen::MoveFocus(int32_t step) {
  // Passes over fields that cannot take the focus and stops at either end without wrapping; if
  // none is found, the focus stays where it was.
  for (int32_t i = focus_ + step; i >= 0 && i < static_cast<int32_t>(fields_.size()); i += step) {
    if (Focusable(fields_[static_cast<size_t>(i)])) {
      focus_ = i;
      changed_ = true;
      return true;
    }
  }
  return false;
}

void UiScreen::Paint(Bitmap* s) {
  uidraw::Fill(s, 0, 0, s->width, s->height, false);
  if (title_ != nullptr) {
    uidraw::Fill(s, 0, 0, s->width, uidraw::kTitleHeight, true);
    uidraw::Text(s, uidraw::kMargin, 1, uidraw::Fit(title_->Text(), s->width - 2 * uidraw::kMargin),
                 true);
  }
  for (size_t i = 0; i < fields_.size(); ++i) {
    const int32_t top = FieldTop(*this, i, s->height);
    // Tops never decrease from one field to the next, so nothing after this one could be visible
    // either.
    if (top >= s->height) break;
    if (auto* text = dynamic_cast<const TextField*>(fields_[i])) {
      PaintText(s, *text, LayOut(*text, top, s->width, s->height));
    } else if (auto* choice = dynamic_cast<const ChoiceField*>(fields_[i])) {
      PaintChoice(s, *choice, top, ValueColumn(*this), static_cast<int32_t>(i) == focus_);
    }
  }
}

// Returns kUiMenuAsked for a wheel click and kUiKeyNotUsed for a key the focused field did not
// take, both left to the caller; 0 means there is nothing more to do.
int32_t UiScreen::HandleInput(const Message& message) {
  if (message.device != kDeviceKeypad) return 0;
  UiField* focused = focus_ >= 0 && static_cast<size_t>(focus_) < fields_.size()
                         ? fields_[static_cast<size_t>(focus_)]
                         : nullptr;
  switch (message.event) {
    case kEventWheelClick:
      return kUiMenuAsked;
    case kEventWheelUp:
    case kEventWheelDown: {
      const int32_t step = message.event == kEventWheelDown ? 1 : -1;
      if (auto* text = dynamic_cast<TextField*>(focused)) {
        const int32_t width = uidraw::DisplayWidth();
        const int32_t height = uidraw::DisplayHeight();
        const TextLayout layout =
            LayOut(*text, FieldTop(*this, static_cast<size_t>(focus_), height), width, height);
        // A focused text uses up the roll while it can still scroll. Only at its end does the same
        // roll move the focus on.
        if (text->Scroll(step, layout.LastTop())) {
          changed_ = true;
          return 0;
        }
      }
      MoveFocus(step);
      return 0;
    }
    case kEventKeyDown:
      if (message.subMessage == kKeySpace) {
        // Space on any other field falls out of this test and is reported as not used.
        if (auto* choice = dynamic_cast<ChoiceField*>(focused)) {
          choice->StepChoice();
          changed_ = true;
          return 0;
        }
      }
      return kUiKeyNotUsed;
    default:
      return 0;
  }
}
