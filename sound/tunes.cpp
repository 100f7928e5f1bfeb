// The level tunes and jingles.
// Temporarily empty bodies, so that the level builders and the game link; the melodies follow.
#include "sound/tunes.h"

#include "platform/rim.h"
#include "sound/note_player.h"

void LevelTuneA() {
  BeginTune();
}
void LevelTuneB() {
  BeginTune();
}
void LifeLostJingle() {
  RimSleep(75);
}
void GameOverJingle() {
  RimSleep(75);
}
void LevelClearJingle() {
  RimSleep(50);
}
