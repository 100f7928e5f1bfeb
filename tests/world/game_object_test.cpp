// Level objects: the lift's travel and its on-screen report, and the kinds that share a number.
#include "world/game_object.h"

#include <gtest/gtest.h>

namespace {

TEST(LiftTest, TurnsAtTheEndsOfItsRange) {
  struct Case {
    int32_t y, dy;
    int32_t wantY, wantDy;
  } cases[] = {
      {10, -2, 10, 2},   // at minY going up: stands still and turns
      {11, -2, 11, 2},   // would pass minY
      {12, -2, 10, -2},  // reaches minY exactly
      {40, 2, 40, -2},   // at maxY going down
      {38, 2, 40, 2},   {20, 3, 23, 3},
  };
  for (const Case& c : cases) {
    Lift lift(50, c.y, c.dy, 10, 40);
    lift.Move();
    EXPECT_EQ(lift.y, c.wantY) << "from y " << c.y << " dy " << c.dy;
    EXPECT_EQ(lift.dy, c.wantDy) << "from y " << c.y << " dy " << c.dy;
  }

  Lift lift(50, 10, -4, 10, 40);
  lift.Move();
  lift.Move();
  EXPECT_EQ(lift.y, 14) << "after turning it moves down";
}

TEST(LiftTest, ReportsWhetherItIsOverTheFrameAndMovesEitherWay) {
  struct Case {
    int32_t x;
    bool onScreen;
  } cases[] = {{160, true}, {161, false}, {-32, true}, {-33, false}, {0, true}};
  for (const Case& c : cases) {
    Lift lift(c.x, 20, 2, 10, 40);
    EXPECT_EQ(lift.Move(), c.onScreen) << "x " << c.x;
    EXPECT_EQ(lift.y, 22) << "x " << c.x;
  }
}

TEST(GameObjectTest, KindsShareNumbersAcrossVariants) {
  Puff puff(0, 0);
  Sign sign(0, 0);
  SmallBush smallBush(0, 0);
  LargeBush largeBush(0, 0);
  TreeTop top(0, 0, 40);
  TreeTrunk trunk(0, 0, 40, 30);
  GameObject base(0, 0);
  Lift lift(0, 0, 1, 0, 10);
  EXPECT_EQ(puff.Kind(), 3);
  EXPECT_EQ(sign.Kind(), 3);
  EXPECT_EQ(smallBush.Kind(), 12);
  EXPECT_EQ(largeBush.Kind(), 12);
  EXPECT_EQ(top.Kind(), 14);
  EXPECT_EQ(trunk.Kind(), 14);
  EXPECT_EQ(base.Kind(), 0);
  EXPECT_EQ(lift.Kind(), 15) << "a lift is no walker to the rules";
}

}  // namespace
