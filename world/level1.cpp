// Level 1-1: open ground with three pits, bricks and prize blocks, six pipes, five stairs and
// the flag pole.
#include "sound/tunes.h"
#include "world/level_layout.h"

using layout::At;
using layout::Place;
using layout::RunX;

namespace {

// Rows from y 122 upwards, each starting at startX and going on by `step`, one block fewer
// than the row beneath it.
void Stair(ObjectList& terrain, int32_t startX, int32_t step, int32_t bottomBlocks, int32_t rows) {
  for (int32_t row = 0; row < rows; ++row) {
    const int32_t last = startX + step * (bottomBlocks - row - 1);
    RunX<Block>(terrain, startX, last, step, 122 - 16 * row);
  }
}

}  // namespace

namespace levels {

void BuildLevel1(const LevelObjects& objects, LevelDescription* description) {
  ObjectList& terrain = objects.terrain;
  ObjectList& scenery = objects.scenery;
  ObjectList& enemies = objects.enemies;
  layout::Begin(objects, {.terrain = 350, .scenery = 20, .enemies = 20, .lifts = 5});

  At<Puff>(scenery, {{-20, 121}, {47, 26}, {140, 121}, {908, 121}, {1675, 121}, {2445, 121}});
  At<SmallBush>(scenery, {{428, 121}, {1196, 121}, {1965, 121}});
  At<LargeBush>(scenery, {{716, 121}, {1484, 121}});
  At<Hill>(scenery, {{19, 118}, {787, 118}});
  At<BigHill>(scenery, {{532, 103}, {1300, 103}, {2068, 103}, {2832, 103}});

  At<Walker>(enemies, {{132, 122},
                       {437, 122},
                       {585, 122},
                       {604, 122},
                       {1043, -6},
                       {1081, -6},
                       {1300, 122},
                       {1319, 122},
                       {1647, 122},
                       {1671, 122},
                       {1786, 122},
                       {1809, 122},
                       {1865, 122},
                       {1890, 122},
                       {2548, 122},
                       {2567, 122}});

  // Terrain, in the order of adding; objects that share an x keep this order.
  At<PrizeBlock>(terrain, {{20, 74}, {100, 74}, {131, 74}, {115, 10}});
  At<Brick>(terrain, {{84, 74}, {115, 74}, {146, 74}, {996, 74}, {1027, 74}});
  RunX<Brick>(terrain, 1044, 1156, 16, 10);
  RunX<Brick>(terrain, 1222, 1254, 16, 10);
  At<PrizeBlock>(terrain, {{1270, 10}});
  At<Brick>(terrain, {{1270, 74}, {1364, 74}, {1380, 74}, {1652, 74}});
  RunX<Brick>(terrain, 1700, 1732, 16, 10);
  At<Brick>(terrain, {{1828, 74}, {1844, 74}, {1812, 10}, {1858, 10}});
  At<PrizeBlock>(terrain, {{1828, 10}, {1843, 10}});
  At<Brick>(terrain, {{2452, 74}, {2468, 74}, {2499, 74}});
  At<PrizeBlock>(terrain, {{2484, 74}, {1012, 74}, {1460, 74}, {1508, 74}, {1556, 74}, {1508, 10}});

  // Pipes: x, y, height, body below the 15-pixel head.
  Place(terrain, new Pipe(212, 105, 33, 18));
  Place(terrain, new Pipe(372, 89, 49, 34));
  Place(terrain, new Pipe(500, 74, 65, 50));
  Place(terrain, new Pipe(676, 74, 65, 50));
  Place(terrain, new Pipe(2628, 105, 33, 18));
  Place(terrain, new Pipe(2372, 105, 33, 18));

  // Ground up to the third pit; the gaps are pits.
  RunX<Ground>(terrain, -12, 852, 16, 138);
  RunX<Ground>(terrain, 900, 1124, 16, 138);
  RunX<Ground>(terrain, 1188, 2196, 16, 138);

  // Stairs: start x, direction, blocks in the bottom row, rows.
  Stair(terrain, 1957, -16, 4, 4);
  Stair(terrain, 2004, 16, 4, 4);
  Stair(terrain, 2196, -16, 5, 4);
  Stair(terrain, 2244, 16, 4, 4);
  Stair(terrain, 2788, -16, 9, 8);

  RunX<Ground>(terrain, 2244, 3236, 16, 138);

  layout::PlaceFlagPole(terrain, description, 2932, 122, 120);
  description->world = 1;
  description->level = 1;
  layout::PlaceHero(description, 10, 122, 0, 0);
  description->groundTop = 138;
  description->tune = LevelTuneA;
  description->tuneStackSize = 1000;
}

}  // namespace levels
