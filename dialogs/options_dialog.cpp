// Leapwick Options: two Yes/No switches, stored on "Save" and removed by "Reset Defaults".
#include "dialogs/options_dialog.h"

#include "dialogs/settings_store.h"

const char* const YesNoChoices[3] = {"No", "Yes", nullptr};
const char* const OptionsMenuItems[5] = {"__", "Save", "Reset Defaults", "__", "Close"};

namespace {

constexpr int32_t kSaveItem = 1;
constexpr int32_t kResetItem = 2;
constexpr int32_t kOptionsCloseItem = 4;

// The game takes a switch as on only when it reads 1, so any other stored byte shows as "No".
int32_t ShownChoice(int32_t id) {
  return Settings->ReadSwitch(id) == 1 ? 1 : 0;
}

void RemoveSwitches() {
  Settings->DeleteRecord(MusicSwitchId);
  Settings->DeleteRecord(SoundsSwitchId);
  Settings->Commit();
}

}  // namespace

OptionsDialog::OptionsDialog(UiApplication* app)
    : MenuScreen(app, OptionsMenuItems, 5), title(0, -1, 0, 1), musicField(), soundsField() {
  initialItem = 1;  // the menu opens on "Save"
  SetTitleField(&title, 0);
  title.AttachTo(this);
  title.SetText("Leapwick Options", 16);
  AddField(&musicField, 0);
  fieldMark = -1;
  AddField(&soundsField, 0);
  fieldMark = -1;
  musicField.SetChoices(YesNoChoices, 0);
  musicField.label = "Play Music:";
  soundsField.SetChoices(YesNoChoices, 0);
  soundsField.label = "Play Sounds:";
  musicField.SetChoice(ShownChoice(MusicSwitchId));
  soundsField.SetChoice(ShownChoice(SoundsSwitchId));
}

void OptionsDialog::RunOptions() {
  while (ShowUntilMenuAsked()) {
    switch (RunMenu()) {
      case kSaveItem:
        Save();
        return;
      case kResetItem:
        ResetDefaults();
        break;
      case kOptionsCloseItem:
        return;
      default:
        break;  // a separator or a dismissed menu: the dialog again
    }
  }
}

void OptionsDialog::Save() {
  StatusBox saving("Saving...", 100);
  saving.Show();
  // The deletions and writes as ever, but the file changes once: a stop between the two
  // commits would leave it without switches.
  Settings->BeginCommitGroup();
  RemoveSwitches();
  Settings->WriteSwitch(MusicSwitchId, musicField.choice != 0 ? 1 : 0);
  Settings->WriteSwitch(SoundsSwitchId, soundsField.choice != 0 ? 1 : 0);
  Settings->Commit();
  Settings->EndCommitGroup();
}

void OptionsDialog::ResetDefaults() {
  RemoveSwitches();
  musicField.SetChoice(ShownChoice(MusicSwitchId));
  soundsField.SetChoice(ShownChoice(SoundsSwitchId));
}
