// About Leapwick: the version line, the author and the people thanked.
#include "dialogs/about_dialog.h"

// Builds its whole text in the constructor: the base class gets the menu items and title, the
// lines are appended in reading order, and FinishText follows the last one.
const char* const AboutDialog::DialogMenuItems[2] = {"__", "Close"};

AboutDialog::AboutDialog(UiApplication* app) : InfoDialog(app, DialogMenuItems, "About Leapwick") {
  Append("\n");
  char version[128];
  RimSprintf(version, sizeof version, "Leapwick for the RIM handheld, Ver %d.%d.%d.%d\n", 0, 0, 2,
             1);
  Append(version);
  Append("Written by Orrin Vale\n");
  Append("leapwick.example\n");
  Append("\nContributors:\n");
  Append("Tamsin Quill (pictures)\n");
  Append("Bram Ollery (tunes)\n");
  Append("Ysolde Marr (levels)\n");
  Append("\nProduct Testing:\n");
  Append("Caspar Wren\n");
  Append("Nell Fawley\n");
  Append("Ivo Harrowgate\n");
  Append("Mabel Stroud\n");
  Append("\nMoral Support:\n");
  Append("Pip Thistledown\n");
  Append("Odile Brask\n");
  Append("Hugo Penhallow\n");
  Append("Wren Ashcombe\n");
  FinishText();
}
