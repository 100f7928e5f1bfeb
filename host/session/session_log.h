// A session: the handheld's state as its input log. The settings it powered on with (device
// type, every database's bytes), each input at its tick, and the tick it stands at; replaying
// the inputs on a fresh device up to that tick gives the same handheld, frame for frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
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

struct InputFile;  // a session file the inputs are read from, kept open

// The inputs of a log by tick, held as the file holds them: about two bytes an input in memory
// (a SessionInput takes 24), or left in the session file they were read from and read again a
// piece at a time when they are gone through, so a long-lived handheld's millions cost nothing.
class InputList {
 public:
  InputList() = default;
  InputList(std::initializer_list<SessionInput> inputs);

  // After the last one, in memory; a tick before the last one's is taken as the last one's.
  void push_back(const SessionInput& input);
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  SessionInput back() const { return last_; }
  // The `index`th input: at once after the one read before it, else from a mark every
  // kMarkEvery inputs.
  SessionInput operator[](size_t index) const;
  // Drops the inputs after `tick`.
  void CutAfter(int64_t tick);
  // The inputs as the file writes them, ByteCount() bytes: those from byte N on are the ones
  // added since the list had N bytes, their first tick counted from the input before them.
  // Each piece from `from` on goes to `piece`; false when the file they are in cannot be read.
  size_t ByteCount() const { return fileBytes_ + bytes_.size(); }
  bool ForEachPiece(size_t from, const std::function<void(const uint8_t*, size_t)>& piece) const;
  // A copy that stays as the list is now, for reading on another thread while this one grows,
  // is cut and grows again: the bytes in memory are sealed, shared by both and never written
  // again, so the copy costs no more than its bookkeeping.
  InputList Sealed();
  // Bytes of memory taken, for measuring.
  size_t MemoryBytes() const;
  void Reserve(size_t bytes) { bytes_.reserve(bytes); }
  void ShrinkToFit() {
    bytes_.shrink_to_fit();
    marks_.shrink_to_fit();
  }

  // Reads the list's bytes at a position: in memory, or from the file through a buffer.
  class Window;
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = SessionInput;
    using difference_type = std::ptrdiff_t;
    using pointer = const SessionInput*;
    using reference = const SessionInput&;
    Iterator() = default;
    // At byte `at` of `list`, the input before at tick `before`.
    Iterator(const InputList* list, size_t at, int64_t before);
    const SessionInput& operator*() const { return input_; }
    const SessionInput* operator->() const { return &input_; }
    Iterator& operator++() {
      at_ = next_;
      Decode();
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const { return at_ == other.at_; }
    // Where the next input's bytes begin.
    size_t Next() const { return next_; }
    const InputList* List() const { return list_; }

   private:
    void Decode();
    const InputList* list_ = nullptr;
    std::shared_ptr<Window> window_;
    size_t at_ = 0;
    size_t next_ = 0;
    SessionInput input_;
  };
  Iterator begin() const { return {this, 0, 0}; }
  Iterator end() const { return {this, ByteCount(), 0}; }
  bool operator==(const InputList& other) const;

 private:
  friend class SessionReader;
  static constexpr size_t kMarkEvery = 8192;
  struct Mark {
    size_t offset;   // of the input's bytes
    int64_t before;  // the tick of the input before it
  };
  // Where the `count_`th input begins, after one at `before`: a mark when one is due.
  void Marked(size_t offset, int64_t before) {
    if (count_ % kMarkEvery == 0) marks_.push_back({offset, before});
  }
  // Keeps the first `bytes` bytes, `count` inputs, the last of them `last`.
  void KeepFirst(size_t bytes, size_t count, const SessionInput& last);
  // A run of inputs, the list's `bytes` bytes from `start` on: in the file at `offset`, or at
  // `offset` of `sealed` (bytes in memory no one writes again).
  struct Run {
    uint64_t offset;
    size_t start;
    size_t bytes;
    std::shared_ptr<const std::vector<uint8_t>> sealed;
  };
  std::shared_ptr<const InputFile> file_;
  std::vector<Run> runs_;  // the list's first fileBytes_ bytes, before those in bytes_
  size_t fileBytes_ = 0;
  std::vector<uint8_t> bytes_;
  size_t count_ = 0;
  SessionInput last_;
  std::vector<Mark> marks_;
  // The input read last by index.
  struct Cursor {
    size_t index = ~size_t(0);
    Iterator at;
  };
  mutable Cursor cursor_;
};

struct SessionLog {
  device::DeviceType type = device::DeviceType::Large;
  bool startOnHome = false;                      // powered on to the home screen
  std::vector<device::DatabaseImage> databases;  // as the device opened them at power-on
  InputList inputs;                              // by tick, in delivery order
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
  // The handheld's memory at a tick of this log, for the very program that stored it to wake
  // from without a replay (Handheld::StoredState); empty when none was kept. Opaque here.
  std::vector<uint8_t> state;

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
  // Where the file may be appended to (version 3): its length up to the last whole record, the
  // checksum of those bytes, and how many of them are the appended records. `cut` counts the
  // bytes after it (an append cut short), which a reader takes as never written.
  uint64_t length = 0;
  uint32_t crc = 0;
  uint64_t tailBytes = 0;
  uint64_t cut = 0;
};
std::vector<uint8_t> EncodeSession(const SessionLog& log);
// The file of `log` with `inputs` (log.inputs unused) in three pieces: the bytes before the
// inputs, then the inputs' bytes, then these; `crc` is the checksum of the three (0 when the
// inputs could not be read).
struct SessionPieces {
  std::vector<uint8_t> before;
  std::vector<uint8_t> after;
  uint32_t crc = 0;
  bool read = true;  // false: the file the inputs are in could not be read
};
SessionPieces EncodeSessionAround(const SessionLog& log, const InputList& inputs);
bool DecodeSession(const std::vector<uint8_t>& bytes, SessionLog* log, std::string* why,
                   SessionDecodeNotes* notes = nullptr);

// A record to append to a version 3 file whose bytes so far have the checksum *crc: the inputs
// of `inputs` added since it had `fromByte` bytes and `fromCount` inputs, the handheld's tick,
// and the picture when it changed (nullptr: the last one stands). *crc becomes the checksum of
// the file with the record.
std::vector<uint8_t> EncodeSessionRecord(const InputList& inputs, size_t fromByte, size_t fromCount,
                                         int64_t tick, const device::DisplayImage* picture,
                                         uint32_t* crc);

// The largest session file that is read. It is read a piece at a time, and the log takes about
// what its inputs take in the file, so this is a bound on the disk, not on memory: an hour of
// play is 50 to 200 kilobytes, so this is many thousands of hours. A larger file is refused
// before it is read.
constexpr uintmax_t kMaxSessionBytes = uintmax_t(4) << 30;

enum class SessionRead { Read, Missing, SetAside, Unreadable, Newer };
// Reads a session file. Missing: no file. A damaged or foreign file is renamed to
// PATH.damaged (then .damaged.1, ...): SetAside, with what was wrong and where it went in
// *why. A file that cannot be read (permissions, not a regular file) is left as it is:
// Unreadable, with the reason. A file of a later version is left as it is too: Newer, with
// "written by a newer Leapwick (version N)"; it must not be stored over. Stale temporaries of
// killed writes beside it are removed.
SessionRead ReadSessionFile(const std::string& path, SessionLog* log, std::string* why,
                            SessionDecodeNotes* notes = nullptr);
// Writes the file crash-safely through the stored files' writer: a temporary beside it, flushed,
// renamed over it, the directory flushed. Anything but a regular file there is refused.
bool WriteSessionFile(const std::string& path, const SessionLog& log, std::string* error);
// The same with `inputs` for log.inputs, and the file's *length and *crc when written.
bool WriteSessionFile(const std::string& path, const SessionLog& log, const InputList& inputs,
                      std::string* error, uint64_t* length = nullptr, uint32_t* crc = nullptr);
