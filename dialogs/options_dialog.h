// Leapwick Options: the music and sounds switches as Yes/No choices, stored on "Save".
#pragma once

#include <cstdint>

#include "platform/ui.h"
#include "play/menu_screen.h"

// Index 0 "No", 1 "Yes": a choice's index is the switch value it stands for.
extern const char* const YesNoChoices[3];
// "__", "Save", "Reset Defaults", "__", "Close".
extern const char* const OptionsMenuItems[5];

class OptionsDialog : public MenuScreen {
 public:
  explicit OptionsDialog(UiApplication* application);

  // Runs the dialog until Escape, "Close" or "Save".
  void RunOptions();
  // Stores what the two fields show, after telling the user so.
  void Save() override;
  // Removes both switches from the store, so both read 1 again, and shows that.
  void ResetDefaults();

  TitleField title;
  ChoiceField musicField;
  ChoiceField soundsField;
};
