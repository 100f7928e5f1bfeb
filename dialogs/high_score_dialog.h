// Leapwick High Scores: the stored table of ten scores, reloaded each time it opens.
#pragma once

#include "dialogs/info_dialog.h"

class HighScoreDialog : public InfoDialog {
 public:
  explicit HighScoreDialog(UiApplication* application);

  // "__" and "Close".
  static const char* const DialogMenuItems[2];
};
