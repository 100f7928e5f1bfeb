// The marks of a player's run that an application gives the handheld (RimMarkRun) and a host
// reads back from the device: shared by both sides, so it includes nothing of either.
#pragma once

#include <cstdint>

// A run started (at `level`), a level done, the game finished, the game over.
enum class RunMark : uint8_t { Start, LevelDone, Finish, Over };
