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
  // The picture the handheld showed at `tick`, for a host to show before the replay is done;
  // width 0 when none was kept. A replay of the log draws it again, so it says nothing the
  // inputs do not; it is compared with the rest all the same, as a part of what the file holds.
  device::DisplayImage picture;
  // What made the file (host/session/identity.h's text); empty in files from before it was kept.
  std::string identity;

  bool operator==(const SessionLog&) const = default;
};

// The file's bytes (docs/SESSION-FORMAT.md): a magic number, a version, the log (ticks as growing
// differences), tagged sections, and a CRC-32 of all that. Decode is false, with the reason, for
// anything Encode could not write, except that it reads version 1 files and skips the sections
// it does not know; `notes` then says what it met.
struct SessionDecodeNotes {
  int version = 0;
  bool newer = false;          // a version this program does not know: refused, not damaged
  size_t skippedSections = 0;  // sections of a later version, passed over
};
std::vector<uint8_t> EncodeSession(const SessionLog& log);
bool DecodeSession(const std::vector<uint8_t>& bytes, SessionLog* log, std::string* why,
                   SessionDecodeNotes* notes = nullptr);

// The largest session file that is read or written. The log goes back to the handheld's
// power-on: an hour of play is 50 to 200 kilobytes, so this is some hundreds of hours. A larger
// file is refused before it is read, and memory stays in proportion to the file.
constexpr uintmax_t kMaxSessionBytes = uintmax_t(32) << 20;

enum class SessionRead { Read, Missing, SetAside, Unreadable, Newer };
// Reads a session file. Missing: no file. A damaged or foreign file is renamed to
// PATH.damaged (then .damaged.1, ...): SetAside, with what was wrong and where it went in
// *why. A file that cannot be read (permissions, not a regular file) is left as it is:
// Unreadable, with the reason. A file of a later version is left as it is too: Newer, with
// "written by a newer Leapwick (version N)"; it must not be stored over. Stale temporaries of
// killed writes beside it are removed.
SessionRead ReadSessionFile(const std::string& path, SessionLog* log, std::string* why);
// Writes the file crash-safely through the stored files' writer: a temporary beside it, flushed,
// renamed over it, the directory flushed. Anything but a regular file there is refused.
bool WriteSessionFile(const std::string& path, const SessionLog& log, std::string* error);
