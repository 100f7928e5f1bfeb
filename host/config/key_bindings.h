// The player's keys: what each window key, controller button and terminal key does. The defaults
// are merged with the key file (keys.conf in the config directory), which --keys prints.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device/device.h"

// The hosts' own commands, one a line: the identifier, the name in the key file, and what it does
// (for F1 and the file's comments). A new command is one more line here, a default key for it in
// key_bindings.cpp, its row in the command table (host/session/frontend.cpp), and a case where
// the session carries it out (Session::RunCommand) or, for a host's own, each host.
#define LEAPWICK_HOST_COMMANDS(X)                                                     \
  X(Quit, "quit", "quit")                                                             \
  X(Controls, "controls", "show these controls")                                      \
  X(Fullscreen, "fullscreen", "full screen on and off")                               \
  X(Screenshot, "screenshot", "save a screenshot (PNG)")                              \
  X(VolumeUp, "volume-up", "sound louder")                                            \
  X(VolumeDown, "volume-down", "sound softer")                                        \
  X(Suspend, "suspend", "suspend the program until fg")                               \
  X(SaveState, "save-state", "save the handheld's state in the slot (1 to 4)")        \
  X(LoadState, "load-state", "load the slot's state")                                 \
  X(PreviousSlot, "previous-slot", "the previous slot")                               \
  X(NextSlot, "next-slot", "the next slot")                                           \
  X(Rewind, "rewind", "rewind while held, a second of play a step")                   \
  X(FrameAdvance, "frame-advance", "frame advance on and off: the clock stands")      \
  X(NextFrame, "next-frame", "play one game tick (100 ms) and stand (frame advance)") \
  X(Slower, "slower", "slow motion: 1/2, 1/4 of real time, then real time again")     \
  X(FastForward, "fast-forward", "fast forward, 4x while held")                       \
  X(ShowInputs, "show-inputs", "the input display (what is pressed) on and off")      \
  X(Video, "video", "record a video with its sound, on and off (MKV)")

enum class HostCommand {
#define LEAPWICK_COMMAND_ID(id, name, what) id,
  LEAPWICK_HOST_COMMANDS(LEAPWICK_COMMAND_ID)
#undef LEAPWICK_COMMAND_ID
};

enum class KeyActionType : uint8_t { None, Input, Command };

// What a key does: nothing (a default taken away), an input of the handheld, or a host command.
struct KeyAction {
  KeyActionType type = KeyActionType::None;
  device::InputKind input = device::InputKind::Click;
  int32_t character = 0;  // for InputKind::Key, as in scripts
  HostCommand command = HostCommand::Quit;

  static KeyAction Input(device::InputKind kind, int32_t character = 0);
  static KeyAction Command(HostCommand command);
  bool IsRoll() const;
  bool operator==(const KeyAction& other) const;
};

// The key file's sections. Window keys are SDL's key names (with Ctrl+, Alt+, Shift+) and the
// mouse's; controller buttons are SDL's button names; terminal keys are what the terminal sends.
enum class KeyPlace : uint8_t { Window, Controller, Terminal };

struct KeyBinding {
  KeyPlace place = KeyPlace::Window;
  std::string key;  // the key's name as the tables spell it
  KeyAction action;
};

class KeyBindings {
 public:
  // The built-in table.
  static KeyBindings Defaults();

  // Merges a key file's text over the table: each good line binds its key (replacing what the key
  // did). A bad line (no "=", an unknown key, action or section, a key bound twice in the file)
  // adds one "FILE:LINE: what is wrong" to *warnings and changes nothing.
  void Merge(std::string_view text, const std::string& fileName,
             std::vector<std::string>* warnings);

  // What the key does; nullptr when it is not in the table (a printable key then types itself).
  // `key` must be spelled as the tables spell it (see CanonicalKey).
  const KeyAction* Find(KeyPlace place, std::string_view key) const;
  // Every binding in the order of the table (defaults first, then keys the file added).
  const std::vector<KeyBinding>& All() const { return bindings_; }

  // The whole table in the key file's own format, with a header that explains it.
  std::string Format() const;
  // The controls of one place for people: one line an action that has keys, "keys: what".
  std::vector<std::string> Describe(KeyPlace place) const;

 private:
  void Bind(KeyPlace place, const std::string& key, const KeyAction& action);
  std::vector<KeyBinding> bindings_;
};

// The key's name as the tables spell it, or empty when `place` has no such key. Window names are
// matched without regard to case, terminal characters exactly ("a" and "A" are two keys).
std::string CanonicalKey(KeyPlace place, std::string_view name);
// The named keys of `place` (SDL's spelling for the window's and the controller's; the terminal
// decodes the same names); a window or terminal key may also be one printable character.
const std::vector<std::string>& NamedKeys(KeyPlace place);
// "roll-down", "key esc", "quit", ...: as the key file writes the action.
std::string ActionName(const KeyAction& action);
// Reads an action as the key file writes it; false when it is none of them.
bool ParseAction(std::string_view text, KeyAction* action);

// The key file: keys.conf in ConfigDir(). Reads it over the defaults; a missing file is no error,
// an unreadable one is one warning.
KeyBindings LoadKeyBindings(std::vector<std::string>* warnings);
