// A session: the handheld's state as its input log. The settings it powered on with (device
// type, every database's bytes), each input at its tick, and the tick it stands at; replaying
// the inputs on a fresh device up to that tick gives the same handheld, frame for frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/device/device.h"

struct SessionInput {
  int64_t tick = 0;
  device::InputEvent event;
  // Posted once the device had already settled at its tick (after a shot or a save on that
  // tick): a replay lets the device settle there first, as it did.
  bool late = false;
  bool operator==(const SessionInput& other) const {
    return tick == other.tick && event.kind == other.event.kind &&
           event.character == other.event.character && late == other.late;
  }
};

struct SessionLog {
  device::DeviceType type = device::DeviceType::Large;
  bool startOnHome = false;                      // powered on to the home screen
  std::vector<device::DatabaseImage> databases;  // as the device opened them at power-on
  std::vector<SessionInput> inputs;              // by tick, in delivery order
  int64_t tick = 0;                              // now; every input is at or before it
  // Where the handheld's known history begins: before it the log says only that the handheld
  // was a fresh one at the title (a log compacted at a quiet moment); nothing goes back further.
  int64_t startTick = 0;
  // What the handheld showed at `tick` (empty: not kept), shown while a wake replays the log.
  device::DisplayImage picture;

  bool operator==(const SessionLog& other) const {
    return type == other.type && startOnHome == other.startOnHome && databases == other.databases &&
           inputs == other.inputs && tick == other.tick && startTick == other.startTick;
  }
};

// The file's bytes: a magic number, a version, the log (ticks as growing differences), and a
// CRC-32 of all that. Decode is false, with the reason, for anything Encode could not write.
std::vector<uint8_t> EncodeSession(const SessionLog& log);
bool DecodeSession(const std::vector<uint8_t>& bytes, SessionLog* log, std::string* why);

// The largest session file that is read; an hour of play is a few hundred kilobytes.
constexpr uintmax_t kMaxSessionBytes = uintmax_t(64) << 20;

enum class SessionRead { Read, Missing, SetAside, Unreadable };
// Reads a session file. Missing: no file. A damaged or foreign file is renamed to
// PATH.damaged (then .damaged.1, ...): SetAside, with what was wrong and where it went in
// *why. A file that cannot be read (permissions, not a regular file) is left as it is:
// Unreadable, with the reason.
SessionRead ReadSessionFile(const std::string& path, SessionLog* log, std::string* why);
// Writes the file crash-safely: a temporary beside it, flushed, renamed over it.
bool WriteSessionFile(const std::string& path, const SessionLog& log, std::string* error);
