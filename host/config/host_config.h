// What an interactive host reads from the config directory before it starts: the key table and
// the host settings. Their warnings go to standard error once in a run, however many hosts try.
#pragma once

#include <string>
#include <vector>

#include "host/config/host_settings.h"
#include "host/config/key_bindings.h"
#include "host/options.h"

struct HostConfig {
  std::string directory;  // ConfigDir(); empty when there is none
  KeyBindings keys = KeyBindings::Defaults();
  HostSettings settings;
};

HostConfig LoadHostConfig();

// What a key does in `place`: its own binding, else the binding of the key without its modifiers
// (Ctrl+Right rolls as Right does), else nullptr.
const KeyAction* LookUpKey(const KeyBindings& keys, KeyPlace place, const std::string& name);

// The controls of `place` for a person, a line each, with a heading and the way back; the
// window's with the controller's when `controller` (one is connected).
std::vector<std::string> ControlsText(const KeyBindings& keys, KeyPlace place,
                                      bool controller = false);

// The volume a run starts with: --volume when it was given (for this run only), otherwise the
// one the settings keep.
int32_t StartingVolume(const HostOptions& options, const HostSettings& settings);

// The volume one step louder (`up`) or softer, in steps of 10 within 0 to 100.
int32_t SteppedVolume(int32_t volume, bool up);
// The note of a volume step: kept for the next run, and said as unheard where nothing sounds.
std::string VolumeNote(int32_t volume, bool muted, bool soundOpen);
