// Loading the host's config once, and the small rules both interactive hosts share about keys.
#include "host/config/host_config.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

// Loads key bindings and host settings at start, and holds the rules for looking up keys, listing
// controls and stepping the volume. Each call of LoadHostConfig reads the files afresh, but a flag
// shared by the whole process lets only the first call print its warnings. The other functions
// keep no state and work only on what they are given.
HostConfig LoadHostConfig() {
  static std::atomic<bool> said{false};
  HostConfig config;
  std::vector<std::string> warnings;
  config.directory = ConfigDir();
  config.keys = LoadKeyBindings(&warnings);
  config.settings = LoadHostSettings(config.directory, &warnings);
  // The exchange sets the flag and reads it in one step, so even two loads at once print one set.
  if (!said.exchange(true)) {
    for (const std::string& warning : warnings)
      std::fprintf(stderr, "leapwick: %s\n", warning.c_str());
  }
  return config;
}

const KeyAction* LookUpKey(const KeyBindings& keys, KeyPlace place, const std::string& name) {
  // The full name goes first, so a binding for "Ctrl+Right" wins over the one for "Right".
  if (const KeyAction* action = keys.Find(place, name)) return action;
  // The modifiers are prefixes ending in '+'; a key named "+" or "Keypad +" keeps its own.
  size_t base = 0;
  for (const char* modifier : {"Ctrl+", "Alt+", "Shift+"}) {
    const std::string prefix = modifier;
    // Something must remain after the prefix: "Ctrl++" becomes "+", but "Ctrl+" alone is not cut.
    // Prefixes come off in this order only, so "Shift+Ctrl+Right" is looked up as "Ctrl+Right".
    if (name.compare(base, prefix.size(), prefix) == 0 && name.size() > base + prefix.size())
      base += prefix.size();
  }
  if (base == 0) return nullptr;
  return keys.Find(place, name.substr(base));
}

std::vector<std::string> ControlsText(const KeyBindings& keys, KeyPlace place, bool controller) {
  // The game's own keys first: they pass through to the handheld, so no binding names them.
  std::vector<std::string> lines = {"Leapwick's controls", "",
                                    "In a game: Space leaps, P pauses and goes on,",
                                    "  Escape leaves (Resume Game goes back)", ""};
  for (const std::string& line : keys.Describe(place)) lines.push_back(line);
  if (place == KeyPlace::Terminal) lines.push_back("Ctrl+C: quit, always");
  lines.push_back("Other keys: the handheld's (letters, digits)");
  if (place == KeyPlace::Window && controller) {
    lines.push_back("");
    lines.push_back("Game controller:");
    for (const std::string& line : keys.Describe(KeyPlace::Controller)) lines.push_back(line);
  }
  lines.push_back("");
  lines.push_back("Keys file: keys.conf (--keys)");
  lines.push_back("Any key goes back to the game");
  return lines;
}

int32_t StartingVolume(const HostOptions& options, const HostSettings& settings) {
  return options.volumeGiven ? options.volume : settings.volume;
}

std::string VolumeNote(int32_t volume, bool muted, bool soundOpen) {
  std::string note = "volume " + std::to_string(volume) + " %";
  // Muting is named first, even when there is no sound device either.
  if (muted) return note + " (muted by --mute)";
  if (!soundOpen) return note + " (no sound device)";
  return note;
}

int32_t SteppedVolume(int32_t volume, bool up) {
  // Off-step volumes snap to the next ten: 45 goes up to 50 or down to 40, and 40 goes down to 30.
  // The clamp holds 100 and 0 at the ends.
  const int32_t next = up ? (volume / 10 + 1) * 10 : (volume + 9) / 10 * 10 - 10;
  return std::clamp(next, 0, 100);
}
