// UI32 fields and menus: the title line, the scrolling text, the choice field, and the popup
// menu's items with their availability.
#include <algorithm>
#include <cstring>

#include "platform/ui.h"

namespace {

// Copies the text into a string of its own. Null gives an empty string, a negative length reads up
// to the terminator, and otherwise at most length bytes are taken, fewer if a terminator comes
// first: "Start" with length 3 gives "Sta".
std::string Bounded(const char* text, int32_t length) {
  if (text == nullptr) return {};
  if (length < 0) return text;
  return std::string(text, strnlen(text, static_cast<size_t>(length)));
}

}  // namespace

TitleField::TitleField(int32_t, int32_t, int32_t, int32_t) {}

void TitleField::AttachTo(UiScreen* screen) {
  screen_ = screen;
}

void TitleField::SetText(const char* text, int32_t length) {
  text_ = Bounded(text, length);
}

TextField::TextField() = default;

void TextField::SetBuffer(const char* initial, int32_t capacity) {
  // Set before AppendText, which cuts by it. Zero stands for no limit there, so a negative
  // capacity also means unlimited.
  capacity_ = std::max(0, capacity);
  text_.clear();
  AppendText(initial, -1, -1);
}

void TextField::AppendText(const char* text, int32_t, int32_t) {
  std::string more = Bounded(text, -1);
  if (capacity_ > 0) {
    // The min keeps the unsigned subtraction from wrapping round. With capacity 10 and 8 bytes
    // held, room is 2, so "abc" adds only "ab" and the rest is dropped silently.
    const size_t room = static_cast<size_t>(capacity_) - std::min(text_.size(), size_t(capacity_));
    if (more.size() > room) more.resize(room);
  }
  text_ += more;
}

// Every text field here is drawn one way, wrapped at the display's width (the game's style 256),
// so the style is accepted and not kept.
void TextField::SetStyle(int32_t) {}

// Only the lower bound is known here; the upper one depends on the wrapping, so PaintText and
// Scroll apply it.
void TextField::SetPosition(int32_t position) {
  position_ = std::max(0, position);
}

// False means the view did not move, as at either end or when all the text fits (lastTop 0).
// UiScreen::HandleInput then gives the roll to the focus instead.
bool TextField::Scroll(int32_t lines, int32_t lastTop) {
  const int32_t moved = std::clamp(position_ + lines, 0, std::max(0, lastTop));
  if (moved == position_) return false;
  position_ = moved;
  return true;
}

ChoiceField::ChoiceField() = default;

void ChoiceField::SetChoices(const char* const* choices, int32_t) {
  // Only the pointer is kept, so the array must outlive its use here. The count argument is
  // ignored: ChoiceCount looks for a closing null pointer, which the array must have.
  choices_ = choices;
  // Fits the previous choice into the new list: choice 4 becomes 2 in a list of three.
  SetChoice(choice);
}

int32_t ChoiceField::ChoiceCount() const {
  int32_t n = 0;
  while (choices_ != nullptr && choices_[n] != nullptr) ++n;
  return n;
}

void ChoiceField::SetChoice(int32_t index) {
  const int32_t count = ChoiceCount();
  // An empty list is handled apart because clamp needs an upper bound not below the lower one.
  choice = count == 0 ? 0 : std::clamp(index, 0, count - 1);
}

const char* ChoiceField::ChoiceText() const {
  if (choice < 0 || choice >= ChoiceCount()) return "";
  return choices_[choice];
}

void ChoiceField::StepChoice() {
  const int32_t count = ChoiceCount();
  if (count == 0) return;
  // Goes round from the last choice to the first, so stepping one way reaches them all.
  choice = choice < 0 || choice >= count - 1 ? 0 : choice + 1;
}

void UiMenuItemList::SetMenuItemFlag(int32_t index, int32_t flag) {
  if (index < 0) return;
  if (static_cast<size_t>(index) >= flags_.size()) {
    if (flag == 0) return;  // an item past the list is unmarked already
    // Items between the old end and this index get 0, which leaves them unmarked.
    flags_.resize(static_cast<size_t>(index) + 1, 0);
  }
  flags_[static_cast<size_t>(index)] = flag;
}

bool UiMenuItemList::IsMarked(int32_t index) const {
  return index >= 0 && static_cast<size_t>(index) < flags_.size() &&
         flags_[static_cast<size_t>(index)] != 0;
}

// The count is limited to 127, the most an int8_t holds; 200 would become 127. The texts are not
// copied.
UiMenu::UiMenu(const char* const* items, int32_t count)
    : itemCount(static_cast<int8_t>(std::clamp(count, 0, 127))), items_(items) {
  itemList.Resize(itemCount);
}

void UiMenu::MarkMenuItem(int32_t index) {
  itemList.SetMenuItemFlag(index, 1);
}

const char* UiMenu::ItemText(int32_t index) const {
  // A bad index or a null entry reads as an empty text, so IsSeparator can hand the result
  // straight to strcmp.
  if (items_ == nullptr || index < 0 || index >= itemCount || items_[index] == nullptr) return "";
  return items_[index];
}

bool UiMenu::IsSeparator(int32_t index) const {
  return std::strcmp(ItemText(index), "__") == 0;
}

bool UiMenu::IsChoosable(int32_t index) const {
  return index >= 0 && index < itemCount && !IsSeparator(index) && !itemList.IsMarked(index);
}

// The search includes from itself and does not wrap; -1 means nothing was found. In the main menu,
// from 0 with step 1 passes the separator and gives 1 if that item is unmarked. The step must not
// be 0, or the loop could stay on one item forever.
int32_t UiMenu::NextChoosable(int32_t from, int32_t step) const {
  // Only a start before the first item in the search direction is pulled in: -1 going down begins
  // at 0, and itemCount going up begins at the last item.
  const int32_t start = step > 0 ? std::max(from, 0) : std::min(from, itemCount - 1);
  for (int32_t i = start; i >= 0 && i < itemCount; i += step) {
    if (IsChoosable(i)) return i;
  }
  return -1;
}
