// The chime of coins and prize blocks: two tones on a thread of their own, when sounds are on.
#include "dialogs/settings_store.h"
#include "platform/rim.h"
#include "sound/note_player.h"

void Chime() {
  if (Settings->ReadSwitch(SoundsSwitchId) != 1) return;
  RimSpeakerBeep(784, 15, 50, 25);
  RimSpeakerBeep(1047, 25, 50, 25);
}

void StartChime(int32_t stackSize) {
  RimCreateThread(Chime, stackSize);
}
