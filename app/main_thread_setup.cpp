// The main thread's setup, shared by the game and everything that runs the game on a device.
#include "app/main_thread_setup.h"

#include "platform/rim.h"
#include "render/game_font.h"

namespace {

// Sets up the state that has to exist before the main loop: a settings store opened on the chosen
// database's first record, then the fonts and the started application. A requested build runs
// before OptionsDatabase is read, so the pointer is current.
RecordDatabase* SettingsDatabase(const MainThreadOptions& options) {
  if (options.buildOptionsDatabase) BuildOptionsDatabase();
  return options.database != nullptr ? options.database : OptionsDatabase;
}

int32_t FirstRecord(const RecordDatabase* database) {
  const int32_t first = DbFirstRec(database->handle);
  return first < 0 ? -1 : first;
}

}  // namespace

MainThreadSetup::MainThreadSetup(const MainThreadOptions& options)
    : MainThreadSetup(options, SettingsDatabase(options)) {}

MainThreadSetup::MainThreadSetup(const MainThreadOptions& options, RecordDatabase* database)
    : settings(database, FirstRecord(database)), font_(&GameFont) {
  Settings = &settings;
  // Only -1, no record at all, brings the defaults; a first handle of 0 counts as stored settings.
  if (options.newInstallDefaults && FirstRecord(database) == -1) {
    settings.WriteSwitch(MusicSwitchId, 0);
    settings.WriteSwitch(SoundsSwitchId, 1);
  }
  if (options.gameFont) {
    application.InstallFont(0, &font_);
    application.InstallFont(1, &font_);
  }
  application.StartApplication();
}

MainThreadSetup::~MainThreadSetup() {
  // If another setup has published its own store since, that pointer stays.
  if (Settings == &settings) Settings = nullptr;
}
