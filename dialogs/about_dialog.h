// About Leapwick: the version and the people behind the game.
#pragma once

#include "dialogs/info_dialog.h"

class AboutDialog : public InfoDialog {
 public:
  explicit AboutDialog(UiApplication* application);

  // "__" and "Close".
  static const char* const DialogMenuItems[2];
};
