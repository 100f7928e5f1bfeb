// Frame composition: the view offset per display, the title outside play, the terrain window
// that drawing advances, and the banner's fixed place.
#include "render/pictures.h"
#include "render/view_offset.h"
#include "tests/play/play_fixture.h"

namespace {

TEST(ViewOffset, FollowsTheHeroOnTheSmallDisplayAndOnlyAboveRow20OnTheLarge) {
  struct Case {
    uint8_t deviceType;
    int32_t heroY;
    int32_t groundTop;
    int16_t expected;
  };
  const Case cases[] = {
      // 132 x 65 over ground at 138 (1-1, 1-2): at rest on frame rows 78 to 142.
      {1, 94, 138, -77},
      {1, 95, 138, -78},
      {1, 130, 138, -78},
      {1, -20, 138, 37},
      // Over ground at 146 (1-3): at rest on rows 86 to 150, so the ground stays in sight.
      {1, 94, 146, -77},
      {1, 102, 146, -85},
      {1, 103, 146, -86},
      {1, 130, 146, -86},
      {1, -20, 146, 37},
      // 160 x 160, whatever the ground.
      {3, 19, 138, 1},
      {3, 20, 146, 0},
      {3, 122, 138, 0},
      {3, -20, 138, 40},
      // Others: unchanged.
      {2, 50, 138, 123},
      {0, -20, 138, 123},
      // 16-bit arithmetic.
      {1, 65536 + 94, 138, -77},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ViewOffsetFor(c.deviceType, c.heroY, c.groundTop, 123), c.expected)
        << int(c.deviceType) << " " << c.heroY << " " << c.groundTop;
  }
}

using Redraw = PlayFixture;

TEST_F(Redraw, OutsidePlayTheFrameAndTheOffsetStayAsTheyWere) {
  screen->playState.playing = 0;
  screen->heroY = -20;
  ViewOffsetY = 5;
  screen->pixels[100] = 0xA5;
  screen->Redraw();
  EXPECT_EQ(ViewOffsetY, 5);
  EXPECT_EQ(screen->pixels[100], 0xA5);
}

TEST_F(Redraw, AnUnknownDisplayStillComposesAndKeepsTheOffset) {
  screen->deviceInfo.deviceType = 2;
  ViewOffsetY = 7;
  screen->pixels[100] = 0xA5;  // column 5, rows 0 to 7: nothing is drawn there
  screen->Redraw();
  EXPECT_EQ(ViewOffsetY, 7);
  EXPECT_EQ(screen->pixels[100], 0);
}

TEST_F(Redraw, DrawingAdvancesTheTerrainWindowToTheLastObjectLeftOfTheFrame) {
  Terrain<Ground>(-40, 138);  // wholly left
  Terrain<Ground>(-30, 138);  // wholly left
  Terrain<Ground>(-10, 138);  // partly on the frame
  Terrain<Ground>(500, 138);
  screen->playState.visibleEnd = 3;
  screen->Redraw();
  EXPECT_EQ(screen->playState.firstVisible, 1);
  EXPECT_EQ(screen->playState.visibleEnd, 3);
  screen->Redraw();  // nothing more has left the frame: the window stays
  EXPECT_EQ(screen->playState.firstVisible, 1);
}

TEST_F(Redraw, TheBannerKeepsItsPlaceWhateverTheViewOffset) {
  screen->deviceInfo.deviceType = 1;
  screen->heroX = 0;
  screen->heroY = 130;  // view offset -78; the hero is drawn well above the banner
  screen->Redraw();
  EXPECT_EQ(ViewOffsetY, -78);
  const uint8_t* image = FooterBannerImage.Data();
  int32_t black = 0;
  for (int32_t x = 0; x < 93; ++x) {
    for (int32_t y = 0; y < 11; ++y) {
      const bool expected = ColumnPixel(image, FooterBannerImage.height, x, y);
      const bool actual = ColumnPixel(screen->pixels, 160, 34 + x, 149 + y);
      ASSERT_EQ(actual, expected) << x << "," << y;
      black += actual;
    }
  }
  EXPECT_GT(black, 0) << "the banner shows some lettering";
}

}  // namespace
