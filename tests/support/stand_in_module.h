// A small module that stands in for the game in the host's tests (not part of the product). Its
// entry registers the application "Stand-in" (no icon) and ends; the application's main thread
// uses only the platform's services, and shows what it gets in a way a picture can check:
// - the stored settings, records 1 (music) and 2 (sounds) of "LeapwickOptions": at (2, 30) for
//   music and (12, 30) for sounds, a 4 x 4 square for the value 1, a 4 x 1 line for another
//   value, nothing when the record is missing;
// - an 8 x 8 black square at (8 + 4 * position, 8); a roll down moves it right by one position
//   (at most 30), a roll up left (at least 0);
// - a click beeps 440 Hz for 30 ms (volume 50, duty 50), then toggles a 6 x 6 box whose corner
//   is (width - 10, height - 10);
// - a key draws a 1 x 4 line at column (character % width), rows 20 to 23; key 't' also plays
//   523 Hz for 100 ms, 659 Hz for 100 ms and 784 Hz for 200 ms (volume 80, duty 25);
// - the Home key's leave message (device 42) draws a 6 x 6 box at (2, height - 10);
// - every 50 ticks a 2 x 2 square at (width - 4, 2) toggles.
#pragma once

#include "platform/module.h"

RimHeader* StandInModule();
