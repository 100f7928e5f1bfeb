// Leapwick Help: the controls, in the player's words.
#include "dialogs/help_dialog.h"

// Hands the base class its menu and title, then appends fixed text in reading order and ends with
// FinishText.
const char* const HelpDialog::DialogMenuItems[2] = {"__", "Close"};

HelpDialog::HelpDialog(UiApplication* app) : InfoDialog(app, DialogMenuItems, "Leapwick Help") {
  Append("\n");
  Append("To move pelko use the THUMB WHEEL!\n");
  Append("Thumbing down moves pelko forward.\n");
  Append("Thumbing up moves pelko backward.\n");
  Append("Clicking the thumb wheel will make Pelko jump.\n");
  Append("Clicking the space bar will also make Pelko jump.\n");
  // The leading line break leaves a blank line above, setting this apart from the movement
  // controls.
  Append("\nUse 'P' to pause and the Escape or Backspace key to exit.\n");
  Append("\nEnjoy the Game!\n");
  Append("\n");
  Append("- Orrin and the Leapwick crew\n");
  FinishText();
}
