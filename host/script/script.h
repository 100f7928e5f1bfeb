// Input scripts: the plain-text list of (tick, event) that drives a headless run and that the
// interactive hosts record and replay. Parsing checks every line before anything runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device/device.h"

enum class ScriptEventKind { Down, Up, Click, Key, Home, Shot, Save, Load, Rewind, Hash };

struct ScriptEvent {
  int64_t tick = 0;
  ScriptEventKind kind = ScriptEventKind::Click;
  int32_t character = 0;  // Key: as host/config/key_names.h names it
  std::string name;       // Shot: the picture's name; Save, Load: the slot's; Hash: its label
  int64_t ms = 0;         // Rewind: how far back, in milliseconds of the handheld's time
  int32_t line = 0;       // where it came from, for messages
};

struct Script {
  std::optional<bool> music;   // `set music on|off`
  std::optional<bool> sounds;  // `set sounds on|off`
  std::optional<device::DeviceType> device;
  // Every event with repeats expanded, in delivery order: by tick, and in file order within a
  // tick. A repeated shot NAME becomes NAME-1, NAME-2, ...; no two shots write one file.
  std::vector<ScriptEvent> events;

  // The tick of the last event, or 0 when there is none.
  int64_t LastTick() const;
  // The device event for an input (down, up, click, key, home).
  static device::InputEvent ToInput(const ScriptEvent& event);
  static bool IsInput(ScriptEventKind kind) { return kind <= ScriptEventKind::Home; }
};

// Limits far above any real session (a recorded hour of play is well under a megabyte): a longer
// script or line is refused.
constexpr size_t kMaxScriptBytes = size_t(64) << 20;
constexpr size_t kMaxScriptLine = 4096;

// Parses a whole script. On the first bad line returns false with "FILE:LINE: what is wrong" in
// *error (no newline). `fileName` is used in that message only.
bool ParseScript(std::string_view text, const std::string& fileName, Script* script,
                 std::string* error);
// Reads and parses a file; an unreadable file is "FILE: cannot read: <reason>", one over
// kMaxScriptBytes "FILE: longer than ...". Reads a pipe as well as a file.
bool LoadScript(const std::string& path, Script* script, std::string* error);

// The file a `shot NAME` writes in the frames directory: NAME when it ends in .png or .pbm,
// otherwise NAME.pbm. Two shots of one script never write the same file.
std::string ShotFileName(const std::string& name);

// A slot's name: letters, digits, '-' and '_', at most 64 of them.
bool IsSlotName(const std::string& name);

// Writes a script as the hosts record it: the settings lines first, then one event a line.
class ScriptWriter {
 public:
  // Settings lines; call before the first event.
  void SetDevice(device::DeviceType type);
  void SetMusic(bool on);
  void SetSounds(bool on);
  // Returns false (and writes nothing) for an event a script cannot carry, such as an unnamed key.
  bool Add(int64_t tick, const device::InputEvent& event);
  void AddShot(int64_t tick, const std::string& name);
  void AddSave(int64_t tick, const std::string& slot);
  void AddLoad(int64_t tick, const std::string& slot);
  void AddRewind(int64_t tick, int64_t ms);
  // Any parsed event; false as Add is.
  bool AddEvent(const ScriptEvent& event);
  // The text so far.
  const std::string& Text() const { return text_; }
  // Writes the text to a file; false with a reason in *error when it cannot.
  bool Save(const std::string& path, std::string* error) const;

 private:
  std::string text_;
};
