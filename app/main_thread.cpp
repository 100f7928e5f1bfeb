// The application's main thread: everything long-lived lives in its frame for good.
#include "app/app_entry.h"
#include "dialogs/settings_store.h"
#include "platform/rim.h"
#include "platform/ui.h"
#include "play/game_screen.h"
#include "render/game_font.h"
#include "sound/note_player.h"

void MainThread() {
  RunMainThread(nullptr);
}

void RunMainThread(GameScreen** published) {
  const PidRecord pid{"Leapwick", 1, 0};
  RimSetPID(&pid);

  UiApplication application;
  UiFont font(&GameFont);
  application.InstallFont(0, &font);
  application.InstallFont(1, &font);
  application.StartApplication();

  int32_t firstRecord = DbFirstRec(OptionsDatabase->handle);
  if (firstRecord < 0) firstRecord = -1;
  SettingsStore settings(OptionsDatabase, firstRecord);
  settings.database = OptionsDatabase;
  Settings = &settings;
  if (firstRecord == -1) {
    // A new installation starts with music off and sounds on.
    settings.WriteSwitch(1, 0);
    settings.WriteSwitch(2, 1);
  }

  GameScreen screen(&application);
  StopMusic = 1;
  if (published != nullptr) *published = &screen;
  screen.RunMainLoop();
}
