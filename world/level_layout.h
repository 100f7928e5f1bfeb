// What the three level builders share: sizing the lists, and placing objects one by one or in
// runs, so each level reads like its table.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "world/game_object.h"
#include "world/level_description.h"
#include "world/object_list.h"

namespace layout {

struct Capacities {
  int32_t terrain, scenery, enemies, lifts;
};

// Adds a newly made object to its list and returns it. The levels never fill a list; should
// one refuse an object anyway, it is freed here rather than leaked, and null comes back.
GameObject* Place(ObjectList& list, GameObject* object);

// One object of kind T at each (x, y), in the order given.
template <typename T>
void At(ObjectList& list, std::initializer_list<std::pair<int32_t, int32_t>> points) {
  for (auto [x, y] : points) Place(list, new T(x, y));
}

// "x first -> last by step at y": objects at x = first, first + step, ... up to last.
template <typename T>
void RunX(ObjectList& list, int32_t first, int32_t last, int32_t step, int32_t y) {
  for (int32_t x = first; step > 0 ? x <= last : x >= last; x += step) Place(list, new T(x, y));
}

// "y first -> last by step at x": a column, downwards for step > 0 and upwards for step < 0.
template <typename T>
void RunY(ObjectList& list, int32_t first, int32_t last, int32_t step, int32_t x) {
  for (int32_t y = first; step > 0 ? y <= last : y >= last; y += step) Place(list, new T(x, y));
}

// Frees the previous level's objects and sizes the four lists.
void Begin(const LevelObjects& objects, const Capacities& capacities);
// The pole's foot block, then the FlagPole 10 to its left at y 2, the last terrain object.
void PlaceFlagPole(ObjectList& terrain, LevelDescription* description, int32_t footX, int32_t footY,
                   int32_t poleHeight);
// The hero's start.
void PlaceHero(LevelDescription* description, int32_t x, int32_t y, uint8_t airborne,
               int32_t airTicks);

}  // namespace layout
