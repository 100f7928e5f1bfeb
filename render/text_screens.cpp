// The announcements written straight to the display: the world screen before a level, the
// game-over screen, and text centred on a text row (the pause text).
#include "platform/rim.h"
#include "play/game_screen.h"
#include "render/picture.h"
#include "render/sprite_pictures.h"

namespace {

// The lives icon: the hero's forward head and body, copied opaquely, the body seven rows below
// the head so that its first row replaces the head's last.
void ShowLivesIcon(int32_t x, int32_t y) {
  LcdCopyBitmapToDisplay(BitmapOf<kHeroHeadForwardPicture>(), x, y);
  LcdCopyBitmapToDisplay(BitmapOf<kHeroBodyPicture>(), x, y + 7);
}

}  // namespace

void GameScreen::ShowWorldScreen() {
  LcdClearDisplay();
  char worldText[64];
  char livesText[64];
  RimSprintf(worldText, sizeof worldText, "WORLD %d-%d", world, level);
  RimSprintf(livesText, sizeof livesText, "     * %d", lives);
  const uint8_t deviceType = deviceInfo.deviceType;
  if (deviceType == 1) {
    LcdPutStringXY(26, 15, worldText, -1, 0);
    if (lives == 0) {
      LcdPutStringXY(26, 45, "GAME OVER", -1, 0);
    } else {
      LcdPutStringXY(26, 45, livesText, -1, 0);
      ShowLivesIcon(38, 37);
    }
  } else if (deviceType == 3) {
    char statusText[64];
    RimSprintf(statusText, sizeof statusText, " 000000 @*00  %d-%d  ", world, level);
    LcdPutStringXY(0, 10, " PELKO       WORLD ", -1, 0);
    LcdPutStringXY(0, 20, statusText, -1, 0);
    LcdPutStringXY(36, 80, worldText, -1, 0);
    if (lives == 0) {
      LcdPutStringXY(36, 110, "GAME OVER", -1, 0);
    } else {
      LcdPutStringXY(36, 110, livesText, -1, 0);
      ShowLivesIcon(48, 102);
    }
  }
  // Any other display stays cleared; the announcement pauses the same on every path.
  RimSleep(100);
}

void GameScreen::PutCenteredText(const char* text, int32_t row) {
  const int32_t width = LcdGetStringWidth(text, -1, -1);
  const int32_t x = (static_cast<int32_t>(lcdConfig.width) - width) / 2;
  const int32_t y = row * LcdGetFontHeight(-1);
  LcdPutStringXY(x, y, text, -1, 0);
}
