// Level 1-3: a short start, seventeen tree tops and five lifts over open space, then ground
// with a stepped wall and the flag pole.
#include "sound/tunes.h"
#include "world/level_layout.h"

using layout::At;
using layout::Place;
using layout::RunX;

namespace {

// A tree is a TreeTop in terrain and a TreeTrunk with the same x, y and width in scenery.
struct Tree {
  int32_t x, y, width, trunkHeight;
};
constexpr Tree kTrees[] = {
    {242, 130, 68, 30},  {340, 82, 129, 80},   {372, 18, 82, 64},   {468, 130, 47, 30},
    {516, 66, 65, 94},   {596, 2, 112, 158},   {746, 146, 73, 14},  {900, 146, 79, 14},
    {916, 18, 63, 128},  {996, 146, 79, 14},   {1076, 82, 47, 78},  {1172, 34, 95, 126},
    {1524, 114, 63, 46}, {1620, 50, 120, 110}, {1764, 146, 47, 14}, {1811, 82, 64, 78},
    {1908, 82, 64, 78},
};

}  // namespace

namespace levels {

void BuildLevel3(const LevelObjects& objects, LevelDescription* description) {
  ObjectList& terrain = objects.terrain;
  ObjectList& scenery = objects.scenery;
  ObjectList& enemies = objects.enemies;
  ObjectList& lifts = objects.lifts;
  description->world = 1;
  description->level = 3;
  layout::Begin(objects, {.terrain = 200, .scenery = 40, .enemies = 20, .lifts = 8});

  At<SmallBush>(scenery, {{10, -10}});
  At<Puff>(scenery, {{108, 50}, {524, 50}, {572, 33}, {700, 114}});
  At<SmallBush>(scenery, {{778, -10}});
  At<Puff>(scenery, {{876, 50}, {1292, 50}, {1339, 30}, {1268, 113}});
  for (const Tree& t : kTrees) Place(scenery, new TreeTrunk(t.x, t.y, t.width, t.trunkHeight));

  At<Walker>(enemies, {{675, -14}, {694, -14}});
  // These two turn back at the ends of their tree tops.
  for (auto [x, y] : {std::pair{1248, 18}, std::pair{1708, 34}}) {
    auto* walker = new Walker(x, y);
    walker->turnsAtEdges = 1;
    Place(enemies, walker);
  }

  // Lifts: x, y, vertical step, lowest and highest y.
  Place(lifts, new Lift(852, 140, 3, 37, 150));
  Place(lifts, new Lift(1283, 30, 2, 10, 40));
  Place(lifts, new Lift(1314, 30, 2, 10, 40));
  Place(lifts, new Lift(1403, 40, 4, 13, 60));
  Place(lifts, new Lift(1433, 40, 4, 13, 60));

  // Terrain, in the order of adding; objects that share an x keep this order.
  RunX<Ground>(terrain, 1, 177, 16, 146);
  for (const Tree& t : kTrees) Place(terrain, new TreeTop(t.x, t.y, t.width));
  At<PrizeBlock>(terrain, {{900, 98}});
  RunX<Ground>(terrain, 2020, 2564, 16, 146);
  // The stepped wall, from the bottom row up, flush on the right at x 2260.
  RunX<Block>(terrain, 2164, 2244, 16, 130);
  RunX<Block>(terrain, 2164, 2244, 16, 114);
  RunX<Block>(terrain, 2164, 2244, 16, 98);
  RunX<Block>(terrain, 2164, 2244, 16, 82);
  RunX<Block>(terrain, 2196, 2244, 16, 66);
  RunX<Block>(terrain, 2196, 2244, 16, 50);
  RunX<Block>(terrain, 2228, 2244, 16, 34);
  RunX<Block>(terrain, 2228, 2244, 16, 18);

  // The pole reaches from y 2 down to its foot block.
  layout::PlaceFlagPole(terrain, description, 2388, 130, 130 - 2);
  layout::PlaceHero(description, 10, 130, 0, 0);
  // Lower than in the other levels: the small display's resting view comes down with it.
  description->groundTop = 146;
  description->tune = LevelTuneA;
  description->tuneStackSize = 2000;
}

}  // namespace levels
