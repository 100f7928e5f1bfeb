// The shape the About, Help and High Scores dialogs share: a title line, a scrolling text and a
// menu whose one command is "Close".
#pragma once

#include <cstdint>

#include "platform/ui.h"
#include "play/menu_screen.h"

class InfoDialog : public MenuScreen {
 public:
  TitleField title;
  TextField text;
  char emptyText;  // the empty initial content of `text`

  static constexpr int32_t TextCapacity = 2000;

 protected:
  // Builds the screen with the class's two menu items and its title; the derived class then
  // appends its lines and calls FinishText.
  InfoDialog(UiApplication* application, const char* const* menuItems, const char* titleText);
  void Append(const char* line);
  void FinishText();
};
