// Frame composition: the level's lists, the footer banner and the hero, shown in one copy.
#include "play/game_screen.h"
#include "render/pictures.h"
#include "render/view_offset.h"

int16_t ViewOffsetFor(uint8_t deviceType, int32_t heroY, int16_t previous) {
  // The rules are computed in the handheld's signed 16-bit arithmetic.
  const int16_t y = static_cast<int16_t>(heroY);
  switch (deviceType) {
    case 1:  // 132 x 65: the hero's top on row 17 until the view rests on rows 78 to 142
      return y < 95 ? static_cast<int16_t>(17 - y) : static_cast<int16_t>(-78);
    case 3:  // 160 x 160: shifted only while the hero is above row 20
      return y < 20 ? static_cast<int16_t>(20 - y) : static_cast<int16_t>(0);
    default:
      return previous;
  }
}

void GameScreen::Redraw() {
  const uint8_t deviceType = deviceInfo.deviceType;
  if (playState.playing != 1) {
    if (deviceType == 1) {
      LcdCopyBitmapToDisplay(&TitlePictureSmall, 0, 0);
    } else if (deviceType == 3) {
      LcdCopyBitmapToDisplay(&TitlePictureLarge, 0, 0);
    }
    return;
  }
  LcdRasterOp(kRopWhite, 160, 160, nullptr, 0, 0, &frame, 0, 0);
  ViewOffsetY = ViewOffsetFor(deviceType, heroY, ViewOffsetY);
  scenery.DrawRange(&frame, 0, -1);
  playState.firstVisible = terrain.DrawRange(&frame, playState.firstVisible, playState.visibleEnd);
  enemies.DrawRange(&frame, 0, -1);
  lifts.DrawRange(&frame, 0, -1);
  // The banner keeps its place on the frame whatever the view offset.
  LcdRasterOp(kRopMask, 93, 11, &FooterBannerMask, 0, 0, &frame, 34, 149);
  LcdRasterOp(kRopImage, 93, 11, &FooterBannerImage, 0, 0, &frame, 34, 149);
  DrawHero(&frame);
  LcdCopyBitmapToDisplay(&frame, 0, 0);
}
