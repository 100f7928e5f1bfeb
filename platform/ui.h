// UI32: the application object, screens, menus, fields, fonts and message boxes.
// The game derives its screens from UiScreen and drives everything through UiApplication.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rim.h"

class UiApplication;
class UiScreen;
class UiMenu;

// What HandleMessage (and a screen's HandleInput) returns besides 0, "consumed".
inline constexpr int32_t kUiMenuAsked = 1;  // a wheel click; while a popup is up: an item chosen
inline constexpr int32_t kUiKeyNotUsed = -2;
inline constexpr int32_t kUiPopupEscaped = -3;     // Escape while a popup is up
inline constexpr int32_t kUiPopupBackspaced = -4;  // Backspace while a popup is up

// The characters of the keys the UI and the game give a meaning (KeyToChar, key-down messages).
inline constexpr int32_t kKeyBackspace = 8;
inline constexpr int32_t kKeyEscape = 27;
inline constexpr int32_t kKeySpace = ' ';

// A font built from a font record; installed as font numbers 0 and 1 it becomes the current font
// of the Lcd text calls.
class UiFont {
 public:
  explicit UiFont(const FontRecord* record) : record_(record) {}
  const FontRecord* Record() const { return record_; }

 private:
  const FontRecord* record_;
};

// Common base of everything a screen shows in its body.
class UiField {
 public:
  UiField() = default;
  virtual ~UiField() = default;
  UiField(const UiField&) = delete;
  UiField& operator=(const UiField&) = delete;
};

class TitleField : public UiField {
 public:
  // The library's layout arguments (the game passes 0, -1, 0, 1: from the left, the full width,
  // no flags, one line). Every title here is that one line, so they are not read.
  TitleField(int32_t left, int32_t width, int32_t flags, int32_t lines);
  virtual void AttachTo(UiScreen* screen);
  void SetText(const char* text, int32_t length);  // a negative length: up to the NUL
  const std::string& Text() const { return text_; }
  UiScreen* Screen() const { return screen_; }

 private:
  std::string text_;
  UiScreen* screen_ = nullptr;
};

class TextField : public UiField {
 public:
  TextField();
  // `capacity` characters at most (0: no limit); what does not fit is dropped.
  void SetBuffer(const char* initial, int32_t capacity);
  // "\n" ends a line. The game passes -1, -1 (the whole text, at the end), the one way text is
  // added here, so `length` and `position` are not read.
  void AppendText(const char* text, int32_t length, int32_t position);
  void SetStyle(int32_t style);
  void SetPosition(int32_t position);
  const std::string& Text() const { return text_; }
  int32_t Position() const { return position_; }
  // Moves the view by `lines` wrapped lines, kept within [0, lastTop]; true when it moved.
  bool Scroll(int32_t lines, int32_t lastTop);

 private:
  std::string text_;
  int32_t capacity_ = 0;
  int32_t position_ = 0;  // first wrapped line in view
};

class ChoiceField : public UiField {
 public:
  ChoiceField();
  void SetChoices(const char* const* choices, int32_t flags);  // null-terminated list
  void SetChoice(int32_t index);                               // kept within the list
  int32_t ChoiceCount() const;
  const char* ChoiceText() const;  // the shown choice, "" when none
  void StepChoice();               // the next choice, wrapping round

  const char* label = "";
  int32_t choice = 0;

 private:
  const char* const* choices_ = nullptr;
};

// The item list of a menu: availability flags per item.
class UiMenuItemList {
 public:
  void SetMenuItemFlag(int32_t index, int32_t flag);  // flag 0: the item can be chosen again
  bool IsMarked(int32_t index) const;
  void Resize(int32_t count) { flags_.assign(static_cast<size_t>(count > 0 ? count : 0), 0); }

 private:
  std::vector<int32_t> flags_;
};

class UiMenu {
 public:
  UiMenu(const char* const* items, int32_t count);
  void MarkMenuItem(int32_t index);           // the item can no longer be chosen
  const char* ItemText(int32_t index) const;  // "" outside the menu
  bool IsSeparator(int32_t index) const;      // "__"
  bool IsChoosable(int32_t index) const;      // inside the menu, no separator, not marked
  // The first choosable item from `from` on in direction `step` (+1 or -1); -1 when none.
  int32_t NextChoosable(int32_t from, int32_t step) const;

  int8_t itemCount = 0;
  uint8_t selectedItem = 0;
  UiMenuItemList itemList;

 private:
  const char* const* items_;
};

class UiScreen {
 public:
  UiScreen();
  // Virtual operations, in the library's order: GetApplication first, Save last.
  virtual UiApplication* GetApplication();
  virtual ~UiScreen();
  // Draws the title and the body on a surface of the display's size.
  virtual void Paint(Bitmap* surface);
  // The screen's part of HandleMessage: kUiMenuAsked, kUiKeyNotUsed or 0 (consumed).
  virtual int32_t HandleInput(const Message& message);
  virtual void Save();

  UiScreen(const UiScreen&) = delete;
  UiScreen& operator=(const UiScreen&) = delete;

  void AddField(UiField* field, int32_t flags);
  void SetTitleField(TitleField* field, int32_t flags);

  int32_t fieldMark = 0;  // set to -1 by the program after each AddField

  const std::vector<UiField*>& Fields() const { return fields_; }
  TitleField* Title() const { return title_; }
  int32_t FocusIndex() const { return focus_; }
  // True once after input changed what the screen shows.
  bool TakeChanged();

 private:
  bool MoveFocus(int32_t step);

  std::vector<UiField*> fields_;
  TitleField* title_ = nullptr;
  int32_t focus_ = 0;
  bool changed_ = false;
};

class UiApplication {
 public:
  UiApplication();
  virtual ~UiApplication();
  UiApplication(const UiApplication&) = delete;
  UiApplication& operator=(const UiApplication&) = delete;

  void InstallFont(int32_t number, UiFont* font);
  int32_t StartApplication();
  void ShowScreen(UiScreen* screen);
  // kUiMenuAsked (or a popup item chosen), kUiKeyNotUsed, kUiPopupEscaped, kUiPopupBackspaced,
  // or 0 when the message was consumed.
  virtual int32_t HandleMessage(const Message* message);
  int32_t KeyToChar(int32_t subMessage);
  void PopupMenu(UiMenu* menu);
  void ClosePopup();

  UiMenu* CurrentPopup() const { return popup_; }
  int32_t PopupHighlight() const { return highlight_; }  // -1 when nothing can be chosen

 private:
  int32_t HandlePopupMessage(const Message& message);
  void PaintPopup();
  void RepaintScreen();

  UiScreen* screen_ = nullptr;
  UiMenu* popup_ = nullptr;
  int32_t highlight_ = -1;
  int32_t firstShown_ = 0;           // first drawn entry of a menu taller than the display
  std::vector<uint8_t> underPopup_;  // the surface as it was before the popup
};

// A yes/no question, run modally on the calling thread.
class QuestionBox {
 public:
  // The game passes 0, 0 for the library's flags and style, which are not read: every question
  // here offers Yes (highlighted first) and No.
  QuestionBox(const char* text, int32_t flags, int32_t style);
  int32_t Ask(UiApplication* application);  // 0 when the user answers yes, 1 for no

  // One message of the running question: 0 yes, 1 no, -1 still open.
  int32_t HandleInput(const Message& message);
  bool YesHighlighted() const { return yesHighlighted_; }
  void Paint(Bitmap* surface) const;

 private:
  std::string text_;
  bool yesHighlighted_ = true;
};

// A text shown for a while, or until a click or a key.
class StatusBox {
 public:
  StatusBox(const char* text, int32_t ticks);
  StatusBox(const char* text, int32_t flags, int32_t ticks);
  void Show();

  // True when the message ends the showing early.
  static bool EndsEarly(const Message& message);
  // A text too long for the display is shown a page at a time, each for an equal share of the
  // time; Paint draws the first page.
  int32_t PageCount(int32_t displayWidth, int32_t displayHeight) const;
  void Paint(Bitmap* surface) const;
  void Paint(Bitmap* surface, int32_t page) const;

 private:
  std::string text_;
  int32_t ticks_;
};
