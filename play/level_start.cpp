// Level starts: a builder of world/ lays the level down, then the hero, the play state and the
// tune are set from its description.
#include "dialogs/settings_store.h"
#include "play/game_screen.h"
#include "sound/note_player.h"

namespace {

void StartTune(RimThreadFunction tune, int32_t stackSize) {
  if (tune == nullptr || Settings->ReadSwitch(MusicSwitchId) != 1) return;
  // Cleared first: a tune that starts while StopMusic is 1 ends at its first note.
  StopMusic = 0;
  RimCreateThread(tune, stackSize);
}

}  // namespace

void GameScreen::BuildLevel1() {
  StartLevel(levels::BuildLevel1);
}

void GameScreen::BuildLevel2() {
  StartLevel(levels::BuildLevel2);
}

void GameScreen::BuildLevel3() {
  StartLevel(levels::BuildLevel3);
}

void GameScreen::StartLevel(LevelBuilder build) {
  StopMusic = 1;                 // any playing tune ends at its next note
  playState.flagPole = nullptr;  // it goes with the old terrain
  levelDescription = LevelDescription{};
  build(LevelObjects{terrain, scenery, enemies, lifts}, &levelDescription);
  const LevelDescription& d = levelDescription;
  world = d.world;
  level = d.level;
  heroX = d.heroX;
  heroY = d.heroY;
  heroWidth = 12;
  heroHeight = 16;
  airborne = d.airborne;
  airTicks = d.airTicks;
  onLift = 0;
  // Every terrain object is in the window; drawing narrows it from the left.
  playState.firstVisible = 0;
  playState.visibleEnd = terrain.count;
  playState.facingForward = 1;
  playState.playing = 1;
  playState.poleX = d.poleX;
  playState.flagPole = d.flagPole;
  StartTune(d.tune, d.tuneStackSize);
}
