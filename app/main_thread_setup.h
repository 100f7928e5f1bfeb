// What the application's main thread builds before its main loop: the settings store over the
// options database (published as Settings), the UI application with the game font, and the game
// screen. Tests, benchmarks, tools and fuzz targets build the same on their device threads.
#pragma once

#include "dialogs/settings_store.h"
#include "platform/database.h"
#include "platform/ui.h"
#include "play/game_screen.h"

struct MainThreadOptions {
  // Build OptionsDatabase first, as the application entry does (for runs that skip the entry).
  bool buildOptionsDatabase = false;
  // Keep the settings in this database instead of OptionsDatabase.
  RecordDatabase* database = nullptr;
  bool gameFont = true;  // install the game's font as fonts 0 and 1
  // With no settings stored yet, store the new installation's: music off, sounds on.
  bool newInstallDefaults = true;
};

// Settings points to `settings` while it lives. Built on a device thread, as the game's is; off
// the device (a test of the rules alone) there is no font to install and nothing else changes.
class MainThreadSetup {
 public:
  explicit MainThreadSetup(const MainThreadOptions& options = {});
  ~MainThreadSetup();
  MainThreadSetup(const MainThreadSetup&) = delete;
  MainThreadSetup& operator=(const MainThreadSetup&) = delete;

  SettingsStore settings;
  UiApplication application;

 private:
  MainThreadSetup(const MainThreadOptions& options, RecordDatabase* database);

  UiFont font_;
};

// The setup with the game screen, as the main loop runs it.
class MainThreadGame : public MainThreadSetup {
 public:
  explicit MainThreadGame(const MainThreadOptions& options = {})
      : MainThreadSetup(options), screen(&application) {}

  GameScreen screen;
};
