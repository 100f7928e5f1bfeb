// MenuScreen: construction, the application object the UI library asks a screen for, and the
// loops that run a screen and its pop-up menu.
#include "play/menu_screen.h"

#include <algorithm>

MenuScreen::MenuScreen(UiApplication* app, const char* const* items, int32_t count)
    : UiScreen(), menu(items, count), application(app), initialItem(1) {}

UiApplication* MenuScreen::GetApplication() {
  return application;
}

// The menu goes first, then the platform screen: member before base.
MenuScreen::~MenuScreen() = default;

int32_t MenuScreen::RunMenu() {
  if (initialItem != -1) {
    menu.selectedItem =
        static_cast<uint8_t>(initialItem < 0 ? 0 : std::min<int32_t>(initialItem, menu.itemCount));
  }
  application->PopupMenu(&menu);
  Message m;
  for (;;) {
    RimGetMessage(&m);
    if (m.device != kDeviceKeypad) continue;  // timer ticks included
    const int32_t result = application->HandleMessage(&m);
    if (result == kUiMenuAsked) {
      application->ClosePopup();
      return static_cast<int8_t>(menu.selectedItem);
    }
    if (result == kUiKeyNotUsed || result == kUiPopupEscaped || result == kUiPopupBackspaced) {
      application->ClosePopup();
      return kMenuDismissed;
    }
  }
}

bool MenuScreen::ShowUntilMenuAsked() {
  application->ShowScreen(this);
  for (;;) {
    Message message;
    RimGetMessage(&message);
    if (message.device != kDeviceKeypad) continue;
    const int32_t result = application->HandleMessage(&message);
    if (result == kUiKeyNotUsed) {
      if (application->KeyToChar(message.subMessage) == kKeyEscape) return false;
      continue;
    }
    if (result == kUiMenuAsked) return true;
  }
}

void MenuScreen::RunDialog() {
  // A separator or a dismissed menu shows the dialog again.
  while (ShowUntilMenuAsked()) {
    if (RunMenu() == kCloseItem) return;
  }
}
