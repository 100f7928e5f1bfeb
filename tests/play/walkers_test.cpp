// Walkers and lifts: patrols, turns, falls, removal, and whether a tick redraws.
#include "platform/rim.h"
#include "tests/play/play_fixture.h"

namespace {

using Walkers = PlayFixture;

TEST_F(Walkers, TurnAtAPipeAndWalkBack) {
  GroundRow(-12, 200);
  Terrain<Pipe>(18, 105, 33, 18);  // right edge at x 50
  screen->heroX = 150;
  Walker* w = AddWalker(52, 122);
  screen->Tick();  // 50: touching the pipe is not running into it
  EXPECT_EQ(w->x, 50);
  screen->Tick();  // 48 would overlap: back to 50, heading right
  EXPECT_EQ(w->x, 50);
  EXPECT_EQ(w->dx, 2);
  screen->Tick();
  EXPECT_EQ(w->x, 52);
}

TEST_F(Walkers, TurnAtEachOtherInListOrder) {
  // The earlier walker moves first; the later one is tested against where the first now stands.
  struct Case {
    int32_t secondX;
    int32_t firstAfter, firstDx, secondAfter, secondDx;
  };
  const Case cases[] = {
      {47, 30, -2, 47, 2},  // both would overlap: both turn back
      {48, 32, 2, 48, 2},   // the first only touches; the second then runs into it
  };
  for (const Case& c : cases) {
    SetUp();
    GroundRow(-12, 200);
    screen->heroX = 150;
    Walker* first = AddWalker(30, 122, 2);
    Walker* second = AddWalker(c.secondX, 122, -2);
    screen->Tick();
    EXPECT_EQ(first->x, c.firstAfter) << c.secondX;
    EXPECT_EQ(first->dx, c.firstDx) << c.secondX;
    EXPECT_EQ(second->x, c.secondAfter) << c.secondX;
    EXPECT_EQ(second->dx, c.secondDx) << c.secondX;
  }
}

TEST_F(Walkers, AtAnEdgeFallUnlessTheyTurnAtEdges) {
  for (uint8_t turns : {0, 1}) {
    SetUp();
    Terrain<Ground>(100, 138);  // a single tile, x 100 to 115
    Terrain<Ground>(70, 154);   // lower ground to land on
    screen->heroX = 150;
    Walker* w = AddWalker(86, 122, -2, turns);
    screen->Tick();  // 84: its right edge still touches the tile's left end
    EXPECT_EQ(w->x, 84);
    EXPECT_EQ(w->dy, 0);
    screen->Tick();  // 82: no footing
    if (turns == 1) {
      EXPECT_EQ(w->x, 84);
      EXPECT_EQ(w->dx, 2);
      EXPECT_EQ(w->dy, 0);
      screen->Tick();
      EXPECT_EQ(w->x, 86);
      EXPECT_EQ(w->y, 122);
    } else {
      EXPECT_EQ(w->x, 82);
      EXPECT_EQ(w->dy, 8);
      screen->Tick();  // falls 8 while still walking 2 to the left
      EXPECT_EQ(w->x, 80);
      EXPECT_EQ(w->y, 130);
      screen->Tick();  // 138: its bottom meets the lower tile's top exactly
      EXPECT_EQ(w->y, 138);
      EXPECT_EQ(w->dy, 0);
    }
  }
}

// Footing counts a touch: a walker stands on a brick's far end by its last column, even after
// the brick beyond was broken, and falls only one step later.
TEST_F(Walkers, StandOnABrokenBricksNeighbourByATouch) {
  GroundRow(-12, 200);
  for (int32_t x : {0, 16, 32}) Terrain<Brick>(x, 74);  // 17 wide: 16's ends at column 33
  screen->heroX = 36;                                   // under the brick at 32 only
  screen->heroY = 96;
  Jump();
  Walker* w = AddWalker(15, 58, 2);  // on the bricks, heading right
  screen->Tick();
  ASSERT_EQ(screen->terrain.count, 14 + 2) << "the brick at 32 is broken";
  while (w->x < 33) {
    EXPECT_EQ(w->dy, 0) << "at x " << w->x;
    screen->Tick();
  }
  EXPECT_EQ(w->x, 33);
  EXPECT_EQ(w->dy, 0) << "its left edge touches the brick's end";
  screen->Tick();
  EXPECT_EQ(w->x, 35);
  EXPECT_EQ(w->dy, 8);
  screen->Tick();
  EXPECT_EQ(w->y, 66);
}

TEST_F(Walkers, TurnAtCollectedCoinsAndAtThePole) {
  GroundRow(-12, 200);
  Coin* coin = Terrain<Coin>(38, 122);
  coin->hit = 1;
  Terrain<FlagPole>(100, 10, 120);
  screen->heroX = 150;
  Walker* left = AddWalker(52, 122, -2);    // walks into the coin (38..49)
  Walker* right = AddWalker(122, 122, -2);  // walks into the pole (100..120)
  screen->Tick();
  EXPECT_EQ(left->x, 50);
  EXPECT_EQ(right->x, 122);
  EXPECT_EQ(right->dx, 2);
  screen->Tick();
  EXPECT_EQ(left->x, 50);
  EXPECT_EQ(left->dx, 2);
}

TEST_F(Walkers, LeavingTheBoundsRemovesThemAndTheSuccessorSkipsATick) {
  struct Case {
    int32_t x, y;
    bool removed;
  };
  const Case cases[] = {{-321, 122, true}, {-320, 122, false}, {40, 181, true}, {40, 180, false}};
  for (const Case& c : cases) {
    SetUp();
    screen->heroX = 150;
    screen->heroY = 0;
    Walker* w = AddWalker(c.x, c.y);
    Walker* after = AddWalker(100, 40);  // falls: no terrain at all
    screen->Tick();
    EXPECT_EQ(screen->enemies.count, c.removed ? 1 : 2) << c.x << "," << c.y;
    if (c.removed) {
      EXPECT_EQ(after->y, 40) << "the successor waits a tick";
      EXPECT_EQ(after->x, 100);
    } else {
      EXPECT_EQ(w->x, c.x - 2);
      EXPECT_EQ(after->x, 98);
    }
  }
}

TEST_F(Walkers, InactiveWalkersStandStill) {
  GroundRow(-12, 400);
  screen->heroX = 10;
  auto* far = new Walker(300, 122);  // beyond 170: never drawn, never woken
  screen->enemies.Add(far);
  for (int i = 0; i < 3; ++i) screen->Tick();
  EXPECT_EQ(far->x, 300);
  EXPECT_EQ(far->active, 0);
}

// The frame is rebuilt only when something moved; otherwise the display keeps what it shows.
TEST_F(Walkers, ATickRedrawsOnlyWhenSomethingMoved) {
  struct Case {
    const char* what;
    bool lift, liftOnScreen, walker, step;
    bool redraws;
  };
  const Case cases[] = {
      {"nothing moves", false, false, false, false, false},
      {"a lift off screen", true, false, false, false, false},
      {"a lift over the frame", true, true, false, false, true},
      {"a walker", false, false, true, false, true},
      {"a hero step", false, false, false, true, true},
  };
  for (const Case& c : cases) {
    SetUp();
    GroundRow(-12, 200);
    if (c.lift) AddLift(c.liftOnScreen ? 100 : 200, 60, 2, 0, 150);
    if (c.walker) AddWalker(120, 122);
    screen->Redraw();
    const uint32_t before = screen->pixels[0] ^ 0xFF;
    // Scribble on the frame: only a redraw puts the cleared picture back.
    screen->pixels[0] = static_cast<uint8_t>(before);
    screen->playState.pendingMove = c.step ? 1 : 2;
    screen->Tick();
    EXPECT_EQ(screen->pixels[0] != before, c.redraws) << c.what;
  }
}

}  // namespace
