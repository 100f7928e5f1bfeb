// MenuScreen: construction and the application object the UI library asks a screen for.
// RunMenu is defined with the main loop.
#include "play/menu_screen.h"

MenuScreen::MenuScreen(UiApplication* app, const char* const* items, int32_t count)
    : UiScreen(), menu(items, count), application(app), initialItem(1) {}

UiApplication* MenuScreen::GetApplication() {
  return application;
}

// The menu goes first, then the platform screen: member before base.
MenuScreen::~MenuScreen() = default;
