// The game's settings database as the hosts preset and read it: its name and the records of the
// music and sounds switches (one byte each, 1 = on).
#pragma once

#include <cstdint>

inline constexpr const char* kOptionsDatabase = "LeapwickOptions";
inline constexpr int32_t kMusicRecord = 1;
inline constexpr int32_t kSoundsRecord = 2;
