// MenuScreen: the platform screen with a pop-up menu, common base of the game screen and the
// dialogs.
#pragma once

#include <cstdint>

#include "platform/ui.h"

class MenuScreen : public UiScreen {
 public:
  // Builds the screen, then its menu from `items` (`count` texts); `application` is not owned.
  MenuScreen(UiApplication* application, const char* const* items, int32_t count);
  UiApplication* GetApplication() override;
  ~MenuScreen() override;

  // Pops up the menu on `initialItem` and returns the chosen index, or -1 when dismissed.
  int32_t RunMenu();
  // Shows this screen and runs it until Escape or the menu's item 1 ("Close" in every dialog).
  void RunDialog();

  UiMenu menu;
  UiApplication* application;
  int32_t initialItem;  // always 1
};
