// Frame composition: the level's lists, the footer banner and the hero, shown in one copy.
#include "play/game_screen.h"
#include "render/pictures.h"
#include "render/view_offset.h"

namespace {

constexpr int16_t kSmallHeroRow = 17;    // the hero's top while the view follows him
constexpr int16_t kSmallGroundRow = 60;  // the ground's top once the view rests
constexpr int16_t kLargeHeroRow = 20;    // the highest the hero's top is shown

}  // namespace

int16_t ViewOffsetFor(uint8_t deviceType, int32_t heroY, int32_t groundTop, int16_t previous) {
  // The rules are computed in the handheld's signed 16-bit arithmetic.
  const int16_t y = static_cast<int16_t>(heroY);
  switch (deviceType) {
    case 1: {  // 132 x 65: rows 78 to 142 of the frame over ground at 138, 86 to 150 at 146
      const auto rest = static_cast<int16_t>(kSmallGroundRow - static_cast<int16_t>(groundTop));
      // Where following the hero reaches the resting view: the two rules meet there.
      const auto restFrom = static_cast<int16_t>(kSmallHeroRow - rest);
      return y < restFrom ? static_cast<int16_t>(kSmallHeroRow - y) : rest;
    }
    case 3:  // 160 x 160: shifted only while the hero is above row 20
      return y < kLargeHeroRow ? static_cast<int16_t>(kLargeHeroRow - y) : static_cast<int16_t>(0);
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
  ViewOffsetY = ViewOffsetFor(deviceType, heroY, levelDescription.groundTop, ViewOffsetY);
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
