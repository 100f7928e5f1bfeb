// The chime of coins and prize blocks, started the first time the hero hits one.
#include "dialogs/settings_store.h"
#include "platform/rim.h"
#include "sound/note_player.h"
#include "world/game_object.h"

void Chime() {
  if (Settings->ReadSwitch(SoundsSwitchId) != 1) return;
  RimSpeakerBeep(784, 15, 50, 25);
  RimSpeakerBeep(1047, 25, 50, 25);
}

void Coin::MarkHit() {
  if (hit == 1) return;
  hit = 1;
  RimCreateThread(Chime, 3000);
}

void PrizeBlock::MarkHit() {
  if (hit == 1) return;
  hit = 1;
  RimCreateThread(Chime, 2000);
}
