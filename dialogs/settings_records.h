// The settings database's identity: its name and the ids of its records, as the game stores them
// and the hosts preset and read them. Freestanding (no project header), so a host may include it.
#pragma once

#include <cstdint>

inline constexpr const char* OptionsDatabaseName = "LeapwickOptions";
// One byte each, 1 on; a missing record reads as on.
inline constexpr int32_t MusicSwitchId = 1;
inline constexpr int32_t SoundsSwitchId = 2;
// The ten high scores (HighScoreEntry, dialogs/settings_store.h).
inline constexpr int32_t HighScoreRecordId = 3;
