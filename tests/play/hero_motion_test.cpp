// The hero's steps, scrolling, jumps and falls, on small hand-built levels.
#include <vector>

#include "tests/play/play_fixture.h"

namespace {

using HeroMotion = PlayFixture;

TEST_F(HeroMotion, WalksSevenPixelsAStepThenScrollsTheWorldFrom59) {
  GroundRow(-12, 500);
  Ground* first = static_cast<Ground*>(screen->terrain.items[0]);
  std::vector<int32_t> xs;
  for (int i = 0; i < 9; ++i) {
    Step(1);
    xs.push_back(screen->heroX);
    EXPECT_EQ(screen->playState.pendingMove, 2);
  }
  EXPECT_EQ(xs, (std::vector<int32_t>{17, 24, 31, 38, 45, 52, 59, 59, 59}));
  // Two scrolling steps: every list and the pole move 7 left per step.
  EXPECT_EQ(first->x, -12 - 14);
  EXPECT_EQ(screen->playState.poleX, 100000 - 14);
}

TEST_F(HeroMotion, ScrollingMovesAllFourListsAndFindsTheNewFarEdge) {
  screen->heroX = 59;
  GroundRow(-12, 500);  // 33 tiles; the first beyond x 170 is at 180, index 12
  auto* walker = new Walker(300, 122);
  screen->enemies.Add(walker);
  auto* puff = new Puff(40, 20);
  screen->scenery.Add(puff);
  Lift* lift = AddLift(400, 60, 0, 0, 200);
  screen->playState.visibleEnd = 5;
  Step(1);
  EXPECT_EQ(walker->x, 293);
  EXPECT_EQ(puff->x, 33);
  EXPECT_EQ(lift->x, 393);
  // After the scroll the tile at 180 stands at 173, the first one past 170.
  EXPECT_EQ(screen->playState.visibleEnd, 13);
  EXPECT_EQ(screen->heroX, 59);
}

TEST_F(HeroMotion, BackwardStepsStopAtTheLeftEdge) {
  struct Case {
    int32_t heroX;
    bool airborne;
    int32_t expected;
  };
  const Case cases[] = {{4, false, 0}, {5, false, 0}, {20, false, 15},
                        {5, true, 0},  {6, true, 0},  {20, true, 14}};
  for (const Case& c : cases) {
    SetUp();
    GroundRow(-12, 200);
    screen->heroX = c.heroX;
    if (c.airborne) {
      screen->heroY = 40;  // high in the air, falling
      screen->airborne = 1;
      screen->airTicks = 12;
    }
    screen->playState.facingForward = 0;
    Step(0);
    EXPECT_EQ(screen->heroX, c.expected) << "from " << c.heroX << (c.airborne ? " airborne" : "");
    EXPECT_EQ(screen->playState.pendingMove, 2);
  }
}

TEST_F(HeroMotion, ABlockedStepLeavesTheHeroFlushAndDoesNotScroll) {
  struct Case {
    const char* what;
    int32_t heroX;
    int32_t move;
    int32_t objectX;
    int32_t expected;
  };
  const Case cases[] = {
      {"block ahead", 30, 1, 45, 33},                     // flush with its left side: 45 - 12
      {"block behind", 30, 0, 10, 26},                    // flush with its right side: 10 + 16
      {"block ahead at the scroll line", 59, 1, 75, 63},  // no scroll when blocked
  };
  for (const Case& c : cases) {
    SetUp();
    GroundRow(-12, 200);
    Block* block = Terrain<Block>(c.objectX, 122);
    screen->heroX = c.heroX;
    screen->playState.facingForward = c.move;
    Step(c.move);
    EXPECT_EQ(screen->heroX, c.expected) << c.what;
    EXPECT_EQ(block->x, c.objectX) << c.what;
    EXPECT_EQ(screen->playState.poleX, 100000) << c.what;
    EXPECT_EQ(screen->playState.pendingMove, 2) << c.what;
  }
}

TEST_F(HeroMotion, CoinsAreCollectedOnContactAndThePoleIsWalkedThrough) {
  GroundRow(-12, 200);
  Coin* coin = Terrain<Coin>(25, 122);
  auto* pole = Terrain<FlagPole>(36, 10, 120);  // reaches down into the hero's rows
  Step(1);
  EXPECT_EQ(coin->hit, 1);
  EXPECT_EQ(screen->heroX, 17);
  Step(1);
  Step(1);
  EXPECT_EQ(screen->heroX, 31);  // through the pole's box
  EXPECT_EQ(pole->flagDrop, 9);
  EXPECT_EQ(screen->airborne, 0);
}

TEST_F(HeroMotion, WalkingOffALedgeFallsInTheSameTick) {
  GroundRow(-12, 20);  // the last tile covers x 20 to 35
  screen->heroX = 17;  // moved box 24..35 still rests on it
  Step(1);
  EXPECT_EQ(screen->airborne, 0);
  EXPECT_EQ(screen->heroY, 122);
  Step(1);  // moved box 31..42: still over the tile
  EXPECT_EQ(screen->airborne, 0);
  Step(1);  // 38..49: nothing under it
  EXPECT_EQ(screen->airborne, 1);
  EXPECT_EQ(screen->airTicks, 21);
  EXPECT_EQ(screen->heroY, 130);
  screen->Tick();
  EXPECT_EQ(screen->heroY, 138);
}

TEST_F(HeroMotion, ABlockTouchingTheHeadIsFooting) {
  // No ground at all: the hero hangs with his top exactly at a brick's bottom.
  Terrain<Brick>(0, 106);  // bottom edge at 122
  screen->heroX = 5;
  Step(1);
  EXPECT_EQ(screen->airborne, 0);
  EXPECT_EQ(screen->heroY, 122);
  EXPECT_EQ(screen->heroX, 12);
}

TEST_F(HeroMotion, ABrickHitFromBelowBreaksAndTheHeroFalls) {
  GroundRow(-12, 200);
  Terrain<Brick>(10, 74);  // bottom at 90
  screen->heroY = 96;      // rising box at 88 reaches into it
  Jump();
  const int32_t before = screen->terrain.count;
  screen->Tick();
  EXPECT_EQ(screen->terrain.count, before - 1);
  EXPECT_EQ(screen->heroY, 104);  // pushed down 8
  EXPECT_EQ(screen->airTicks, 16);
  screen->Tick();
  EXPECT_EQ(screen->heroY, 112);  // falling from the next tick
}

TEST_F(HeroMotion, APrizeBlockIsEmptiedOnceAndStillBumps) {
  GroundRow(-12, 200);
  PrizeBlock* block = Terrain<PrizeBlock>(10, 74);
  for (int round = 0; round < 2; ++round) {
    screen->heroY = 96;
    Jump();
    screen->Tick();
    EXPECT_EQ(block->hit, 1);
    EXPECT_EQ(screen->heroY, 104) << "round " << round;
    EXPECT_EQ(screen->airTicks, 16) << "round " << round;
  }
  EXPECT_EQ(screen->terrain.count, 15);  // an emptied block stays
}

TEST_F(HeroMotion, TheRisePassesUpThroughPipesGroundAndBlocks) {
  Terrain<Pipe>(0, 90, 33, 18);
  Terrain<Ground>(0, 60);
  Terrain<Block>(0, 40);
  screen->heroY = 100;  // inside the pipe's box
  Jump();
  for (int i = 0; i < 9; ++i) screen->Tick();
  EXPECT_EQ(screen->heroY, 100 - 72);
  EXPECT_EQ(screen->airTicks, 9);
  // Falling back, the first of them that the hero meets carries him.
  for (int i = 0; i < 3; ++i) screen->Tick();
  EXPECT_EQ(screen->airborne, 0);
  EXPECT_EQ(screen->heroY, 24);  // on the block's top
}

TEST_F(HeroMotion, ACoinOnTheWayUpIsCollectedAndTheRiseGoesOn) {
  PrizeBlock* block = Terrain<PrizeBlock>(8, 74);  // earlier in the list than the coin
  Coin* coin = Terrain<Coin>(14, 74);
  Terrain<TreeTop>(20, 74, 40);
  screen->heroY = 96;
  Jump();
  screen->Tick();
  EXPECT_EQ(block->hit, 1);
  EXPECT_EQ(coin->hit, 1);
  EXPECT_EQ(screen->heroY, 88);  // rose on, the bump notwithstanding
  EXPECT_EQ(screen->airTicks, 1);
}

TEST_F(HeroMotion, ATreeTopStopsTheRise) {
  Terrain<TreeTop>(0, 74, 60);
  screen->heroY = 96;
  Jump();
  screen->Tick();
  EXPECT_EQ(screen->heroY, 104);
  EXPECT_EQ(screen->airTicks, 16);
}

TEST_F(HeroMotion, LandingOnAWalkerStompsItAndThrowsTheHeroUp) {
  GroundRow(-12, 200);
  screen->heroY = 100;  // falling: the moved box reaches 2 rows into the walkers
  screen->airborne = 1;
  screen->airTicks = 12;
  Walker* first = AddWalker(8, 122);
  // Its neighbour in the list reaches into the rebounded box too, but slides into the stomped
  // walker's slot and waits for the next tick.
  Walker* second = AddWalker(16, 90);
  first->active = 0;  // stomped whether active or not
  second->active = 0;
  screen->Tick();
  ASSERT_EQ(screen->enemies.count, 1);
  EXPECT_EQ(screen->enemies.items[0], second);
  EXPECT_EQ(screen->heroY, 100 - 16);  // thrown up 24, then down 8
  EXPECT_EQ(screen->airborne, 1);
}

TEST_F(HeroMotion, AStompInTheTickOfALandingStillLetsTheHeroFall) {
  GroundRow(-12, 200);
  screen->heroY = 122;  // the moved box reaches the ground (138) and the walker (122 to 138)
  screen->airborne = 1;
  screen->airTicks = 12;
  AddWalker(8, 122);
  screen->Tick();
  EXPECT_EQ(screen->enemies.count, 0);
  EXPECT_EQ(screen->heroY, 138 - 16 - 8 - 24 + 8);  // landed, thrown up 24, then down 8
  EXPECT_EQ(screen->airborne, 1);
  for (int tick = 0; tick < 10 && screen->airborne == 1; ++tick) screen->Tick();
  EXPECT_EQ(screen->airborne, 0);
  EXPECT_EQ(screen->heroY, 138 - 16);  // back on the ground, not standing in mid-air
}

TEST_F(HeroMotion, StandingOnALiftRidesIt) {
  Lift* lift = AddLift(0, 100, 2, 50, 150);
  screen->heroY = 80;
  screen->airborne = 1;
  screen->airTicks = 12;
  screen->Tick();  // the lift goes to 102 first; the fall lands on it
  EXPECT_EQ(screen->heroY, 102 - 16);
  EXPECT_EQ(screen->onLift, 1);
  EXPECT_EQ(screen->airborne, 1);
  EXPECT_EQ(screen->airTicks, 21);
  screen->Tick();
  EXPECT_EQ(lift->y, 104);
  EXPECT_EQ(screen->heroY, 104 - 16);
  // A rider is airborne: his steps need no footing, and he lands on the lift again.
  Step(1);
  EXPECT_EQ(screen->heroX, 17);
  EXPECT_EQ(screen->heroY, 106 - 16);
}

TEST_F(HeroMotion, ReachingThePoleEndsTheLevelOnlyPastItsFoot) {
  // Walking: past poleX + 7. Scrolling: heroX + 16 past poleX + 7.
  struct Case {
    int32_t heroX;
    int32_t poleX;
    bool completes;
  };
  const Case cases[] = {{20, 19, true}, {20, 20, false}, {59, 74, true}, {59, 75, false}};
  for (const Case& c : cases) {
    SetUp();
    GroundRow(-12, 300);
    screen->heroX = c.heroX;
    screen->playState.poleX = c.poleX;
    screen->level = 0;  // no level to build next: the test sees the call by its flag slide
    auto* pole = new FlagPole(0, 2, 120);
    pole->flagDrop = 86;  // no slide steps
    screen->terrain.Add(pole);
    screen->playState.visibleEnd = screen->terrain.count;
    screen->playState.flagPole = pole;
    Step(1);
    EXPECT_EQ(screen->heroY == 120 - 14, c.completes) << c.heroX << " " << c.poleX;
  }
}

}  // namespace
