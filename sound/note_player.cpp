// The note player: pacing the notes of a phrase, and ending tunes that were asked to stop.
#include "sound/note_player.h"

#include "platform/rim.h"

HandheldStatic<uint8_t> StopMusic;
HandheldStatic<int32_t> LastNoteTime;

namespace {

// Bumped by every tune start. Only tune threads and the main thread run game code, one at a time
// (the device has one CPU), so a plain counter is enough.
HandheldStatic<uint32_t> tuneGeneration;
// The generation this thread's tune claimed, kept in the thread's own word: 0 on threads that are
// not playing a tune.
bool IsStaleTune() {
  const uint32_t claimed = *RimThreadWord();
  return claimed != 0 && claimed != tuneGeneration;
}

}  // namespace

void BeginTune() {
  uint32_t& claimed = *RimThreadWord();
  claimed = ++tuneGeneration;
  if (claimed == 0) claimed = ++tuneGeneration;  // 0 means "no tune"
}

uint32_t CurrentTuneGeneration() {
  return tuneGeneration;
}

void PlayNote(int32_t frequency, int32_t startTime, uint8_t jingle) {
  if (jingle == 0 && (StopMusic == 1 || IsStaleTune())) RimTerminateThread();
  // Wrapping subtraction, then a division that truncates towards zero, as on the handheld.
  const int32_t distance =
      static_cast<int32_t>(static_cast<uint32_t>(startTime) - static_cast<uint32_t>(LastNoteTime));
  int32_t wait = static_cast<int32_t>(static_cast<uint32_t>(distance) * 9u) / 10;
  if (wait < 0) wait = 0;
  RimSleep(wait);
  // A newer tune may have started while this one slept: it is not heard alongside.
  if (jingle == 0 && IsStaleTune()) RimTerminateThread();
  RimSpeakerBeep(frequency, 50, 50, 25);
  LastNoteTime = startTime;
}
