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

  // What RunMenu returns when the menu is left without a choice.
  static constexpr int32_t kMenuDismissed = -1;
  // "Close", item 1 of every information dialog's menu.
  static constexpr int32_t kCloseItem = 1;

  // Pops up the menu on `initialItem` and returns the chosen index, or kMenuDismissed.
  int32_t RunMenu();
  // Shows this screen and handles its input until a wheel click asks for the menu (true) or
  // Escape leaves it (false).
  bool ShowUntilMenuAsked();
  // Shows this screen and runs it until Escape or the menu's "Close".
  void RunDialog();

  UiMenu menu;
  UiApplication* application;
  int32_t initialItem;  // always 1
};
