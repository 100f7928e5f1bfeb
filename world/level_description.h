// What a level builder lays down: the level's objects in the game's four lists, and a
// description of how play on it begins.
#pragma once

#include <cstdint>

#include "platform/rim.h"
#include "world/game_object.h"
#include "world/object_list.h"

// The game's four lists, which a builder sizes and fills; they keep owning what is added.
struct LevelObjects {
  ObjectList& terrain;  // solid and collectable objects, in ascending x
  ObjectList& scenery;  // background, never touched by play
  ObjectList& enemies;  // walkers
  ObjectList& lifts;
};

// Where and how play on a level begins, and what the view needs to know of it.
struct LevelDescription {
  int32_t world = 0;
  int32_t level = 0;
  int32_t heroX = 0;
  int32_t heroY = 0;
  uint8_t airborne = 0;
  int32_t airTicks = 0;
  FlagPole* flagPole = nullptr;  // the last terrain object
  int32_t poleX = 0;             // x of the block at the pole's foot
  // The top of the ground the level starts and ends on; the small display's resting view keeps
  // it in sight.
  int32_t groundTop = 138;
  RimThreadFunction tune = nullptr;  // started on a thread of its own when music is on
  int32_t tuneStackSize = 0;
};

namespace levels {

// Each frees the previous level's objects, then lays down its own and describes its start.
void BuildLevel1(const LevelObjects& objects, LevelDescription* description);
void BuildLevel2(const LevelObjects& objects, LevelDescription* description);
void BuildLevel3(const LevelObjects& objects, LevelDescription* description);

}  // namespace levels
