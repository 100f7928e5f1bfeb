// What the three level builders share: the steps of a level start, and placing objects one by
// one or in runs, so each level reads like its table.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "play/game_screen.h"
#include "world/game_object.h"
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

// "x a -> b by s at y c": objects at x = a, a + s, ... up to b, all at y c.
template <typename T>
void RunX(ObjectList& list, int32_t a, int32_t b, int32_t s, int32_t y) {
  for (int32_t x = a; s > 0 ? x <= b : x >= b; x += s) Place(list, new T(x, y));
}

// "y a -> b by s at x c": a column, downwards for s > 0 and upwards for s < 0.
template <typename T>
void RunY(ObjectList& list, int32_t a, int32_t b, int32_t s, int32_t x) {
  for (int32_t y = a; s > 0 ? y <= b : y >= b; y += s) Place(list, new T(x, y));
}

// Steps 1 and 2: ends any playing tune at its next note, then frees the previous level's
// objects and sizes the four lists.
void Begin(GameScreen& screen, const Capacities& capacities);
// Step 4: the pole's foot block, then the FlagPole 10 to its left at y 2, the last terrain object.
void PlaceFlagPole(GameScreen& screen, int32_t footX, int32_t footY, int32_t poleHeight);
// Step 6: the hero's start.
void PlaceHero(GameScreen& screen, int32_t x, int32_t y, uint8_t airborne, int32_t airTicks);
// Step 7: the play state, with every terrain object in the window.
void SetPlayState(GameScreen& screen, int32_t footX);
// Step 8: with music on, clears StopMusic and starts the tune on a thread of its own.
void StartTune(RimThreadFunction tune, int32_t stackSize);

}  // namespace layout
