// The application entry: the module's static data, the ribbon registration, and the load entry.
#include "app/app_entry.h"

#include "dialogs/settings_store.h"
#include "platform/ribbon.h"
#include "platform/rim.h"
#include "render/pictures.h"

namespace {

HandheldStatic<bool> initialised;

}  // namespace

bool ModuleInitialised() {
  return initialised;
}

int32_t ModuleEntry(void*, int32_t reason, void*) {
  // Registering a function for the module's exit keeps nothing, so an unload has no static
  // object to destroy; it only forgets the initialisation.
  if (reason == 0) initialised = false;
  return 1;
}

void AppEntry() {
  // The static initialisers in their order: the About dialog's menu items, MainMenuItems, the
  // Help and High Scores dialogs' menu items, OptionsDatabase (never destroyed: registering for
  // the module's exit keeps nothing), OptionsMenuItems. The item tables are constant data, laid
  // down with the module; only the database is built here, on the device that runs the entry.
  BuildOptionsDatabase();
  initialised = true;
  RimTaskYield();
  RegisterApp("Leapwick", &AppIcon, 0, 35, MainThread, 24048);
  RimTerminateThread();
}
