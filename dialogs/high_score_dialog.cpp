// Leapwick High Scores: a header and the ten stored entries, one aligned row each.
#include "dialogs/high_score_dialog.h"

#include <cstring>

#include "dialogs/settings_store.h"

const char* const HighScoreDialog::DialogMenuItems[2] = {"__", "Close"};

HighScoreDialog::HighScoreDialog(UiApplication* app)
    : InfoDialog(app, DialogMenuItems, "Leapwick High Scores:") {
  constexpr int32_t kNameWidth = HighScoreNameBytes - 1;
  char format[45];
  char line[128];
  RimSprintf(format, sizeof format, "%%-%ds %%s\n", kNameWidth);
  RimSprintf(line, sizeof line, format, "Name", "Score");
  Append(line);

  Settings->LoadHighScores();
  RimSprintf(format, sizeof format, "%%2d. %%-%ds %%10d\n", kNameWidth);
  for (int32_t i = 0; i < HighScoreCount; ++i) {
    // A stored name may lack its terminator: show at most 15 characters of its own 16 bytes.
    char name[HighScoreNameBytes];
    std::memcpy(name, HighScoreTable[i].name, kNameWidth);
    name[kNameWidth] = 0;
    RimSprintf(line, sizeof line, format, i + 1, name, HighScoreTable[i].score);
    Append(line);
  }
  FinishText();
}
