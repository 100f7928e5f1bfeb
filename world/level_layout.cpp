// The steps of laying down a level that every builder takes.
#include "world/level_layout.h"

#include <memory>

namespace layout {

// Sizes the four lists, fills them with objects and records the pole and the hero's start in the
// description. Begin has to come first, because a list without storage refuses what is added;
// Place keeps ownership until the list accepts the object.
GameObject* Place(ObjectList& list, GameObject* object) {
  std::unique_ptr<GameObject> owned(object);
  return list.Add(owned.get()) ? owned.release() : nullptr;
}

void Begin(const LevelObjects& objects, const Capacities& capacities) {
  objects.terrain.Reset(capacities.terrain);
  objects.scenery.Reset(capacities.scenery);
  objects.enemies.Reset(capacities.enemies);
  objects.lifts.Reset(capacities.lifts);
}

// For footX 2932 and poleHeight 120 the pole stands at x 2922 and ends at y 122, the top of its
// foot block.
void PlaceFlagPole(ObjectList& terrain, LevelDescription* description, int32_t footX, int32_t footY,
                   int32_t poleHeight) {
  Place(terrain, new Block(footX, footY));
  description->flagPole =
      static_cast<FlagPole*>(Place(terrain, new FlagPole(footX - 10, 2, poleHeight)));
  description->poleX = footX;
}

void PlaceHero(LevelDescription* description, int32_t x, int32_t y, uint8_t airborne,
               int32_t airTicks) {
  description->heroX = x;
  description->heroY = y;
  description->airborne = airborne;
  description->airTicks = airTicks;
}

}  // namespace layout
