// Building the information dialogs: title, scrolling text and the "Close" menu.
#include "dialogs/info_dialog.h"

#include <cstring>

InfoDialog::InfoDialog(UiApplication* app, const char* const* menuItems, const char* titleText)
    : MenuScreen(app, menuItems, 2), title(0, -1, 0, 1), text(), emptyText(0) {
  initialItem = 1;  // the menu opens on "Close"
  title.SetText(titleText, static_cast<int32_t>(std::strlen(titleText)));
  SetTitleField(&title, 0);
  title.AttachTo(this);
  text.SetBuffer(&emptyText, TextCapacity);
}

void InfoDialog::Append(const char* line) {
  text.AppendText(line, -1, -1);
}

void InfoDialog::FinishText() {
  text.SetStyle(256);
  text.SetPosition(0);
  AddField(&text, 0);
  fieldMark = -1;
}
