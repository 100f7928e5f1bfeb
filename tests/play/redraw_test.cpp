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
    int16_t expected;
  };
  const Case cases[] = {
      {1, 94, -77},         {1, 95, -78},  {1, 130, -78}, {1, -20, 37},  // 132 x 65
      {3, 19, 1},           {3, 20, 0},    {3, 122, 0},   {3, -20, 40},  // 160 x 160
      {2, 50, 123},         {0, -20, 123},                               // others: unchanged
      {1, 65536 + 94, -77},                                              // 16-bit arithmetic
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ViewOffsetFor(c.deviceType, c.heroY, 123), c.expected)
        << int(c.deviceType) << " " << c.heroY;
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
