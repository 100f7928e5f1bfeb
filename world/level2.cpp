// Level 1-2: a walled start under a ceiling of bricks, an unbroken floor, block columns, brick
// towers holding coins, and the flag pole behind a sign.
#include "sound/tunes.h"
#include "world/level_layout.h"

using layout::At;
using layout::Place;
using layout::RunX;
using layout::RunY;

namespace levels {

void BuildLevel2(const LevelObjects& objects, LevelDescription* description) {
  ObjectList& terrain = objects.terrain;
  ObjectList& scenery = objects.scenery;
  ObjectList& enemies = objects.enemies;
  layout::Begin(objects, {.terrain = 400, .scenery = 5, .enemies = 6, .lifts = 5});
  LcdClearDisplay();

  At<Sign>(scenery, {{1160, 10}});

  // The first two are awake from the start.
  for (auto [x, y] : {std::pair{154, 122}, std::pair{170, 122}}) {
    auto* walker = new Walker(x, y);
    walker->active = 1;
    Place(enemies, walker);
  }
  At<Walker>(enemies, {{800, 122}, {819, 122}, {456, 122}});

  // Terrain, in the order of adding; objects that share an x keep this order.
  RunY<Brick>(terrain, -6, 122, 16, 1);  // the left wall
  RunX<PrizeBlock>(terrain, 160, 235, 15, 74);
  for (int32_t k = 0; k < 100; ++k) {  // floor tile, then ceiling brick
    Place(terrain, new Ground(1 + 16 * k, 138));
    Place(terrain, new Brick(80 + 16 * k, -35));
  }
  At<Block>(terrain, {{273, 122}, {305, 122}, {305, 106}});
  RunY<Block>(terrain, 122, 90, -16, 337);  // four columns, each from the bottom up
  RunY<Block>(terrain, 122, 74, -16, 369);
  RunY<Block>(terrain, 122, 74, -16, 401);
  RunY<Block>(terrain, 122, 90, -16, 433);
  At<Brick>(terrain, {{463, 55}});
  RunY<Block>(terrain, 122, 90, -16, 497);
  RunY<Block>(terrain, 122, 106, -16, 529);
  // Brick towers, stacked 15 apart, with coins between them.
  RunY<Brick>(terrain, 70, 40, -15, 622);
  At<Brick>(terrain, {{638, 70}});
  RunY<Brick>(terrain, 70, 40, -15, 654);
  At<Coin>(terrain, {{641, 54}});
  At<Brick>(terrain, {{670, 40}, {686, 40}});
  RunY<Brick>(terrain, 70, 40, -15, 702);
  At<Brick>(terrain, {{718, 70}});
  At<Coin>(terrain, {{721, 54}});
  RunY<Brick>(terrain, 70, 40, -15, 734);
  RunX<Coin>(terrain, 657, 705, 16, 10);
  At<Brick>(terrain, {{831, 10},
                      {847, 10},
                      {831, 25},
                      {847, 25},
                      {831, 40},
                      {831, 55},
                      {831, 70},
                      {863, -5},
                      {879, -5},
                      {863, 70},
                      {879, 70},
                      {863, 85},
                      {879, 85},
                      {863, 100},
                      {879, 100}});
  for (int32_t x = 928; x <= 992; x += 16) {  // a coin in each brick column
    Place(terrain, new Coin(x + 3, 53));
    At<Brick>(terrain, {{x, -20}, {x, -5}, {x, 70}});
  }
  RunY<Brick>(terrain, -20, 70, 15, 1008);
  RunY<Brick>(terrain, -20, 70, 15, 1024);
  RunX<Brick>(terrain, 1072, 1120, 16, -5);
  RunY<Brick>(terrain, 10, 70, 15, 1088);
  At<Coin>(terrain, {{1107, 53}});
  At<Brick>(terrain, {{1104, 70}, {1120, 70}, {1120, 55}});

  layout::PlaceFlagPole(terrain, description, 1300, 122, 120);
  description->world = 1;
  description->level = 2;
  // Above the frame and past the rise of a jump: the hero falls in on the first tick.
  layout::PlaceHero(description, 24, -20, 1, 30);
  description->groundTop = 138;
  description->tune = LevelTuneB;
  description->tuneStackSize = 1000;
}

}  // namespace levels
