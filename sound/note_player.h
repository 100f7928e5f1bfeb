// The note player and the chime: the globals every sound thread shares, the note pacing and the
// two-tone effect of coins and prize blocks.
#pragma once

#include <cstdint>

#include "platform/handheld_static.h"

// 1 asks the playing tune to end at its next note. Written only by the main thread.
extern HandheldStatic<uint8_t> StopMusic;
// Start time of the note played last, on whichever thread.
extern HandheldStatic<int32_t> LastNoteTime;

// Plays one note of a phrase: waits nine tenths of the distance from the previous note's start
// time, then beeps. A tune note (`jingle` 0) ends the calling thread instead when StopMusic is 1
// or when a newer tune has started since this thread's tune began.
void PlayNote(int32_t frequency, int32_t startTime, uint8_t jingle);

// Thread body: the two-tone chime, when sounds are on.
void Chime();
// Starts Chime on a new thread of `stackSize` bytes (3000 for a coin, 2000 for a prize block).
void StartChime(int32_t stackSize);

// Called first by every tune body: makes this thread the one current tune, so that an older tune
// thread still asleep across a restart ends at its next note instead of playing along.
void BeginTune();

// The number of the tune start that is current; 0 before any tune has started.
uint32_t CurrentTuneGeneration();
