// The steps of a level start that every builder takes.
#include "world/level_start.h"

#include <memory>

#include "dialogs/settings_store.h"
#include "sound/note_player.h"

namespace layout {

GameObject* Place(ObjectList& list, GameObject* object) {
  std::unique_ptr<GameObject> owned(object);
  return list.Add(owned.get()) ? owned.release() : nullptr;
}

void Begin(GameScreen& screen, const Capacities& capacities) {
  StopMusic = 1;
  screen.terrain.Reset(capacities.terrain);
  screen.scenery.Reset(capacities.scenery);
  screen.enemies.Reset(capacities.enemies);
  screen.lifts.Reset(capacities.lifts);
  screen.playState.flagPole = nullptr;  // it went with the old terrain
}

void PlaceFlagPole(GameScreen& screen, int32_t footX, int32_t footY, int32_t poleHeight) {
  Place(screen.terrain, new Block(footX, footY));
  screen.playState.flagPole =
      static_cast<FlagPole*>(Place(screen.terrain, new FlagPole(footX - 10, 2, poleHeight)));
}

void PlaceHero(GameScreen& screen, int32_t x, int32_t y, uint8_t airborne, int32_t airTicks) {
  screen.heroX = x;
  screen.heroY = y;
  screen.heroWidth = 12;
  screen.heroHeight = 16;
  screen.airborne = airborne;
  screen.airTicks = airTicks;
  screen.onLift = 0;
}

void SetPlayState(GameScreen& screen, int32_t footX) {
  PlayState& state = screen.playState;
  state.firstVisible = 0;
  state.visibleEnd = screen.terrain.count;
  state.facingForward = 1;
  state.playing = 1;
  state.poleX = footX;
}

void StartTune(RimThreadFunction tune, int32_t stackSize) {
  if (Settings->ReadSwitch(MusicSwitchId) != 1) return;
  // Cleared first: a tune that starts while StopMusic is 1 ends at its first note.
  StopMusic = 0;
  RimCreateThread(tune, stackSize);
}

}  // namespace layout
