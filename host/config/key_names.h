// The handheld's keys by name, as scripts and the key file write them: "esc", "bksp", "space" or
// one printable character. Read and written here alone, so both know the same keys.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/device/device.h"

// The character of a key input (device::InputKind::Key) for the two keys that print nothing.
inline constexpr int32_t kHandheldEscape = device::kKeyEscape;
inline constexpr int32_t kHandheldBackspace = device::kKeyBackspace;
inline constexpr int32_t kHandheldSpace = ' ';

// The character of the key called `name`; false, with *character untouched, for no such key.
bool ParseHandheldKey(std::string_view name, int32_t* character);
// The name of the key that types `character`; empty for a character the handheld has no key for.
std::string HandheldKeyName(int32_t character);
// The names that ParseHandheldKey takes, for an error line.
inline constexpr const char* kHandheldKeyNames = "esc, bksp, space or one printable character";
