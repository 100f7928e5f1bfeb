// Leapwick Help: how to move, jump, pause and leave.
#pragma once

#include "dialogs/info_dialog.h"

class HelpDialog : public InfoDialog {
 public:
  explicit HelpDialog(UiApplication* application);

  // "__" and "Close".
  static const char* const DialogMenuItems[2];
};
