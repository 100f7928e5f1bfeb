// The world and game-over announcements and the centred pause text, read back from the display
// of a virtual handheld of each kind, and the hero as DrawHero places him.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/game_font.h"
#include "render/sprite_pictures.h"
#include "tests/render/frame_probe.h"
#include "tests/render/screen_rig.h"

namespace {

using device::DeviceType;

// A display as it should look, painted from the fixed positions alone.
struct ExpectedDisplay {
  // Declared before px because members are initialised in declaration order and the size of px is
  // computed from these two.
  int32_t width, height;
  std::vector<bool> px;
  // Starts all white, since the vector's elements are false; pixels are stored row by row.
  explicit ExpectedDisplay(device::DisplaySize size)
      : width(size.width), height(size.height), px(static_cast<size_t>(width * height)) {}
  void Put(int32_t x, int32_t y, bool black) {
    // Pixels off the display are dropped, so text or a picture may hang over an edge without
    // indexing outside px.
    if (x >= 0 && y >= 0 && x < width && y < height) px[static_cast<size_t>(y * width + x)] = black;
  }
  // Opaque 8 x 8 cells of the game font.
  void Text(int32_t x, int32_t y, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
      // Unsigned, so a character code can't become a negative index into the strip. Each code owns
      // eight consecutive column bytes with bit 0 as the top row: '1' is code 49 and uses bytes
      // 392 to 399.
      const auto c = static_cast<unsigned char>(text[i]);
      for (int32_t col = 0; col < 8; ++col) {
        for (int32_t row = 0; row < 8; ++row) {
          // White pixels are written too, so a cell erases whatever was painted under it.
          Put(x + static_cast<int32_t>(i) * 8 + col, y + row,
              ((GameFont.glyphStrip[c * 8 + col] >> row) & 1) != 0);
        }
      }
    }
  }
  template <int32_t W, int32_t H>
  void Copy(const Picture<W, H>& p, int32_t x, int32_t y) {
    for (int32_t j = 0; j < H; ++j) {
      for (int32_t i = 0; i < W; ++i) Put(x + i, y + j, p.Pixel(i, j));
    }
  }
  // "x,y" of the first pixel where the display differs; empty when they agree.
  std::string Diff(const device::DisplayImage& image) const {
    // The sizes must agree first, because the loop uses the expected dimensions to index both
    // images.
    if (image.width != width || image.height != height) return "size";
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        if (image.Pixel(x, y) != px[static_cast<size_t>(y * width + x)]) {
          return std::to_string(x) + "," + std::to_string(y);
        }
      }
    }
    return {};
  }
};

struct WorldCase {
  const char* name;
  DeviceType type;
  int32_t lives;
};

TEST(ShowWorldScreen, AnnouncesTheLevelAndTheLivesOrGameOver) {
  const WorldCase cases[] = {
      {"large, 3 lives", DeviceType::Large, 3},
      {"large, game over", DeviceType::Large, 0},
      {"small, 3 lives", DeviceType::Small, 3},
      {"small, game over", DeviceType::Small, 0},
  };
  for (const WorldCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Stays -1 if the body never runs, which then fails the check for 1000.
    int64_t sleptMs = -1;
    const device::DisplayImage shown = RunOnScreen(c.type, [&](GameScreen& s) {
      LcdPutStringXY(0, 0, "MESS", -1, 0);  // cleared first
      s.world = 1;
      s.level = 2;
      s.lives = c.lives;
      // The time is taken inside the body, so the long sleep RunOnScreen adds afterwards is not
      // counted.
      const int64_t before = device::CurrentDevice()->NowMs();
      s.ShowWorldScreen();
      sleptMs = device::CurrentDevice()->NowMs() - before;
    });
    EXPECT_EQ(sleptMs, 1000);
    const bool large = c.type == DeviceType::Large;
    ExpectedDisplay e(device::DisplaySizeOf(c.type));
    const int32_t x = large ? 36 : 26;
    if (large) {
      e.Text(0, 10, " PELKO       WORLD ");
      e.Text(0, 20, " 000000 @*00  1-2  ");
    }
    e.Text(x, large ? 80 : 15, "WORLD 1-2");
    const int32_t livesY = large ? 110 : 45;
    if (c.lives == 0) {
      e.Text(x, livesY, "GAME OVER");
    } else {
      // The text goes first because its blank cells are opaque and would wipe out the hero. The
      // five spaces cover 40 columns, leaving room for him at column 12 before the star.
      e.Text(x, livesY, "     * 3");
      e.Copy(kHeroHeadForwardPicture, x + 12, livesY - 8);
      // The body starts seven rows below the head and is copied second, so it wins wherever the
      // two overlap.
      e.Copy(kHeroBodyPicture, x + 12, livesY - 1);
    }
    EXPECT_EQ(e.Diff(shown), "");
  }
}

TEST(ShowWorldScreen, OtherDeviceTypesShowAClearedDisplayForTheSameTime) {
  int64_t sleptMs = -1;
  const device::DisplayImage shown = RunOnScreen(DeviceType::Large, [&](GameScreen& s) {
    LcdPutStringXY(0, 0, "MESS", -1, 0);
    // Replaced after the screen is set up, so the display itself keeps the large size that the
    // blank expectation uses.
    s.deviceInfo.deviceType = 2;
    s.lives = 3;
    const int64_t before = device::CurrentDevice()->NowMs();
    s.ShowWorldScreen();
    sleptMs = device::CurrentDevice()->NowMs() - before;
  });
  EXPECT_EQ(sleptMs, 1000);
  EXPECT_EQ(ExpectedDisplay(device::kLargestDisplay).Diff(shown), "");
}

TEST(PutCenteredText, CentresOnTheDisplayWidthAtTheRowsFontHeight) {
  const struct {
    DeviceType type;
    // Six characters take 48 pixels: (132 - 48) / 2 = 42 and (160 - 48) / 2 = 56. Rows are 8
    // pixels high, so row 3 starts at 24 and row 9 at 72.
    int32_t row, x, y;
  } cases[] = {{DeviceType::Small, 3, 42, 24}, {DeviceType::Large, 9, 56, 72}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    const device::DisplayImage shown =
        RunOnScreen(c.type, [&](GameScreen& s) { s.PutCenteredText("PAUSED", c.row); });
    ExpectedDisplay e(device::DisplaySizeOf(c.type));
    e.Text(c.x, c.y, "PAUSED");
    EXPECT_EQ(e.Diff(shown), "");
  }
}

// The head follows facingForward (only 1 is forward), the body is the same for every value;
// both are masked and shifted by ViewOffsetY.
TEST(DrawHero, HeadFollowsFacingAndBothPartsAreMasked) {
  for (int32_t facing : {0, 1, 2}) {
    SCOPED_TRACE(facing);
    // The returned display is ignored; the hero is drawn into the probe's frame, and the run only
    // supplies a GameScreen.
    RunOnScreen(DeviceType::Large, [&](GameScreen& s) {
      s.heroX = 30;
      s.heroY = 40;
      s.playState.facingForward = facing;
      ViewOffsetY = -6;
      // On black, a white pixel drawn outside the mask would show up as a mismatch.
      FrameProbe f(/*black=*/true);
      s.DrawHero(&f.frame);
      // The offset is a global, so it is put back as soon as the drawing is done.
      ViewOffsetY = 0;
      const bool forward = facing == 1;
      EXPECT_EQ(
          f.ShowsMasked(forward ? kHeroHeadForwardMask : kHeroHeadBackwardMask,
                        forward ? kHeroHeadForwardPicture : kHeroHeadBackwardPicture, 30, 34, true),
          "");
      // The head's top is 40 - 6 = 34, and the body starts eight rows lower.
      EXPECT_EQ(f.ShowsMasked(kHeroBodyMask, kHeroBodyPicture, 30, 42, true), "");
      EXPECT_EQ(f.IsAll(30, 50, 12, 1, true), "") << "nothing below the feet";
    });
  }
}

}  // namespace
