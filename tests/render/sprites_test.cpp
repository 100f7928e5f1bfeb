// The drawing rules of the level objects: which picture goes where, with which raster code, and
// how the repeated parts of pipes and trees are laid out.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "render/sprite_pictures.h"
#include "tests/render/frame_probe.h"
#include "world/game_object.h"

namespace {

class SpritesTest : public ::testing::Test {
 protected:
  void SetUp() override { ViewOffsetY = 0; }
  void TearDown() override { ViewOffsetY = 0; }
};

struct SingleCase {
  const char* name;
  std::function<std::unique_ptr<GameObject>()> make;
  std::function<std::string(const FrameProbe&, int32_t, int32_t)> shows;
  int32_t width, height;  // of the picture
};

// Each single-picture kind copies its own picture opaquely at (x, y + ViewOffsetY), white pixels
// included, and touches nothing around it; Ground and Lift draw their picture's size, not the box.
TEST_F(SpritesTest, SinglePictureKindsCopyTheirPictureOpaquely) {
  auto shows = [](const auto& picture) {
    return [&picture](const FrameProbe& f, int32_t x, int32_t y) { return f.Shows(picture, x, y); };
  };
  const SingleCase cases[] = {
      {"Brick", [] { return std::make_unique<Brick>(20, 30); }, shows(kBrickPicture), 17, 16},
      {"Block", [] { return std::make_unique<Block>(20, 30); }, shows(kBlockPicture), 16, 16},
      {"Ground", [] { return std::make_unique<Ground>(20, 30); }, shows(kGroundPicture), 16, 23},
      {"Lift", [] { return std::make_unique<Lift>(20, 30, 1, 0, 100); }, shows(kLiftPicture), 32,
       7},
      {"Puff", [] { return std::make_unique<Puff>(20, 30); }, shows(kPuffPicture), 32, 24},
      {"Sign", [] { return std::make_unique<Sign>(20, 30); }, shows(kSignPicture), 123, 73},
      {"SmallBush", [] { return std::make_unique<SmallBush>(20, 30); }, shows(kSmallBushPicture),
       48, 24},
      {"LargeBush", [] { return std::make_unique<LargeBush>(20, 30); }, shows(kLargeBushPicture),
       64, 24},
      {"Hill", [] { return std::make_unique<Hill>(20, 30); }, shows(kHillPicture), 52, 20},
      {"BigHill", [] { return std::make_unique<BigHill>(20, 30); }, shows(kBigHillPicture), 80, 35},
      {"Coin", [] { return std::make_unique<Coin>(20, 30); }, shows(kCoinPicture), 12, 16},
  };
  for (const SingleCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (int16_t offset : {0, -17}) {
      ViewOffsetY = offset;
      FrameProbe f(/*black=*/true);
      c.make()->Draw(&f.frame);
      const int32_t top = 30 + offset;
      EXPECT_EQ(c.shows(f, 20, top), "") << "offset " << offset;
      // One pixel around the picture stays as it was.
      EXPECT_EQ(f.IsAll(19, top - 1, c.width + 2, 1, true), "");
      EXPECT_EQ(f.IsAll(19, top + c.height, c.width + 2, 1, true), "");
      EXPECT_EQ(f.IsAll(19, top, 1, c.height, true), "");
      EXPECT_EQ(f.IsAll(20 + c.width, top, 1, c.height, true), "");
    }
  }
}

TEST_F(SpritesTest, CollectedCoinDrawsNothing) {
  Coin coin(20, 30);
  coin.hit = 1;
  FrameProbe f(true), untouched(true);
  coin.Draw(&f.frame);
  EXPECT_TRUE(f.Same(untouched));
}

TEST_F(SpritesTest, PrizeBlockLosesOnlyItsMarkOnceHit) {
  for (uint8_t hit : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(hit));
    PrizeBlock block(40, 50);
    block.hit = hit;
    FrameProbe f(true);
    block.Draw(&f.frame);
    EXPECT_EQ(f.Mismatch(40, 50, 16, 16,
                         [&](int32_t x, int32_t y) {
                           const bool inMark = x >= 4 && x < 11 && y >= 3 && y < 13;
                           return hit == 1 && inMark ? false : kPrizeBlockPicture.Pixel(x, y);
                         }),
              "");
  }
}

// The stance follows the signed remainder of x by 3; the walker is masked, so the background
// shows around its silhouette.
TEST_F(SpritesTest, WalkerStanceFollowsXAndKeepsTheBackgroundOutsideItsMask) {
  const struct {
    int32_t x;
    bool stanceA;
  } cases[] = {{-3, true}, {-1, false}, {0, true}, {1, false}, {2, false}, {3, true}, {4, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    for (bool background : {false, true}) {
      Walker walker(c.x, 60);
      FrameProbe f(background);
      walker.Draw(&f.frame);
      const auto& mask = c.stanceA ? kWalkerAMask : kWalkerBMask;
      const auto& image = c.stanceA ? kWalkerAPicture : kWalkerBPicture;
      EXPECT_EQ(f.ShowsMasked(mask, image, c.x, 60, background), "");
    }
  }
}

TEST_F(SpritesTest, PipeBodyIsLaidInTwoRowSlicesBelowAnEdgeLine) {
  const struct {
    int32_t bodyRows;
    int32_t lastSliceRow;  // relative to the pipe's top; 15 when no slice is drawn
  } cases[] = {{18, 33}, {34, 49}, {19, 33}, {1, 15}, {0, 15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bodyRows);
    Pipe pipe(30, 40, c.bodyRows + 15, c.bodyRows);
    FrameProbe f(true);
    pipe.Draw(&f.frame);
    EXPECT_EQ(f.Shows(kPipeHeadPicture, 30, 40), "");
    // Row 15: black across columns 2..29 only, the two columns either side untouched.
    EXPECT_EQ(f.IsAll(32, 55, 28, 1, true), "");
    for (int32_t row = 16; row <= c.lastSliceRow; ++row) {
      EXPECT_EQ(f.Mismatch(30, 40 + row, 32, 1,
                           [&](int32_t x, int32_t) { return kPipeBodyPicture.Pixel(x, row % 2); }),
                "")
          << "row " << row;
    }
    EXPECT_EQ(f.IsAll(30, 40 + c.lastSliceRow + 1, 32, 1, true), "") << "below the body";
  }
}

TEST_F(SpritesTest, FlagPoleDrawsPoleThenFlagThenBall) {
  FlagPole pole(50, 20, 120);
  pole.flagDrop = 40;
  FrameProbe f;
  pole.Draw(&f.frame);
  EXPECT_EQ(f.Shows(kBallPicture, 63, 20), "");
  EXPECT_EQ(f.Shows(kFlagPicture, 50, 60), "");
  EXPECT_EQ(f.IsAll(66, 29, 2, 31, true), "") << "pole above the flag";
  EXPECT_EQ(f.IsAll(66, 78, 2, 140 - 78, true), "") << "pole below the flag";
  EXPECT_EQ(f.IsAll(66, 140, 2, 1, false), "") << "the pole ends at the box";
  EXPECT_EQ(f.IsAll(50, 29, 16, 31, false), "") << "nothing left of the pole above the flag";
}

// The tree top on white: caps, the black band, and the scallops at 18, 26, ... below it.
struct TreeCase {
  int32_t x, width;
  int32_t bandLeft, bandRight;    // frame columns of the band, inclusive
  std::vector<int32_t> scallops;  // offsets drawn
};

TEST_F(SpritesTest, TreeTopBandScallopsAndCaps) {
  const TreeCase cases[] = {
      {20, 47, 36, 50, {18, 26}},
      {20, 34, 36, 37, {}},
      {-30, 64, 0, 17, {18, 26, 34, 42}},
      {0, 35, 16, 18, {18}},
  };
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << " " << c.width);
    TreeTop top(c.x, 70, c.width);
    FrameProbe f;
    top.Draw(&f.frame);
    const int32_t rightCap = c.x + c.width - 16;
    EXPECT_EQ(f.Shows(kTreeRightCapPicture, rightCap, 70), "");
    EXPECT_EQ(f.IsAll(rightCap + 15, 70, 1, 16, false), "") << "the last column stays";
    if (c.x >= 0) {
      EXPECT_EQ(f.Shows(kTreeLeftCapPicture, c.x, 70), "");
    }
    // The band, rows 0..13, where the right cap does not cover it.
    const int32_t bandEnd = std::min(c.bandRight, rightCap - 1);
    EXPECT_EQ(f.IsAll(c.bandLeft, 70, bandEnd - c.bandLeft + 1, 14, true), "");
    // Rows 14 and 15 between the caps show exactly the scallops.
    for (int32_t col = std::max(0, c.x + 16); col < rightCap; ++col) {
      bool row14 = false, row15 = false;
      for (int32_t s : c.scallops) {
        const int32_t i = col - (c.x + s);
        if (i >= 0 && i < 6) {
          row14 = true;
          row15 = i > 0 && i < 5;
        }
      }
      EXPECT_EQ(f.Pixel(col, 84), row14) << "column " << col;
      EXPECT_EQ(f.Pixel(col, 85), row15) << "column " << col;
    }
  }
}

TEST_F(SpritesTest, TreeTrunkEdgesAndBark) {
  TreeTrunk trunk(20, 30, 40, 40);
  FrameProbe f;
  trunk.Draw(&f.frame);
  FrameProbe expected;
  for (int32_t y = 44; y < 70; ++y) {  // rows 14..39 of the trunk
    expected.Set(37, y);
    expected.Set(43, y);
  }
  for (int32_t r : {17, 25, 33}) {  // one column of bark at offset 20
    for (int32_t j = 0; j < 6; ++j) {
      for (int32_t i = 0; i < 2; ++i) {
        const int32_t x = 40 + i, y = 30 + r + j;
        if (kBarkPicture.Pixel(i, j) && y < 160) {
          expected.Set(x, y);
        }
      }
    }
  }
  EXPECT_TRUE(f.Same(expected));

  TreeTrunk flat(20, 30, 40, 14);
  FrameProbe g;
  flat.Draw(&g.frame);
  EXPECT_TRUE(g.Same(FrameProbe{})) << "a trunk 14 high shows nothing";
}

// The counters of the repeated tree parts are 8 bits wide; trees beyond their reach still draw
// and finish.
TEST_F(SpritesTest, OverlongTreesFinishDrawing) {
  TreeTop top(-200, 60, 300);
  TreeTrunk trunk(-200, 0, 300, 300);
  FrameProbe f;
  top.Draw(&f.frame);
  trunk.Draw(&f.frame);
  EXPECT_EQ(f.Shows(kTreeRightCapPicture, 84, 60), "");
}

}  // namespace
