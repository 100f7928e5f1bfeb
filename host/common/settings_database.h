// The game's settings database under the names the hosts use for it: defined once, in
// dialogs/settings_records.h, beside the game that stores it.
#pragma once

#include <cstdint>

#include "dialogs/settings_records.h"

inline constexpr const char* kOptionsDatabase = OptionsDatabaseName;
inline constexpr int32_t kMusicRecord = MusicSwitchId;
inline constexpr int32_t kSoundsRecord = SoundsSwitchId;
