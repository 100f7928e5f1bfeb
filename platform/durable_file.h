// Stored files: the one bounded reader and the one atomic writer behind everything the program
// keeps (databases, sessions, slots, settings) and the outputs a run is asked to write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace durable {

// How reading a stored file went.
enum class ReadResult { Read, Missing, Unreadable, TooLarge };

// Reads the regular file at `path` (through symbolic links) whole when it holds at most `limit`
// bytes. Nothing but a regular file is ever opened, and it is opened without blocking, so a FIFO
// or a device in its place costs nothing; the file is checked again once open, in case it was
// swapped. Memory follows the file's real size, never `limit`. `why` gets the reason for
// Unreadable (with the system's words) and TooLarge.
ReadResult ReadFile(const std::string& path, uintmax_t limit, std::vector<uint8_t>* bytes,
                    std::string* why);

// Opens the regular file at `path` as ReadFile reads it, for reading a piece at a time: *fd (the
// caller closes it) and its *size.
ReadResult OpenToRead(const std::string& path, uintmax_t limit, int* fd, uint64_t* size,
                      std::string* why);

// What may stand at the path a Writer replaces.
enum class Target {
  // A stored file: a regular file, a symbolic link to one, or nothing yet. Anything else (a
  // FIFO, /dev/null, a socket) is refused at Open, so a write never blocks and never pretends.
  kStored,
  // An output the user named (`--final /dev/stdout`, `--wav`): a device or a FIFO there is
  // written straight into; a regular file is replaced atomically as a stored one is.
  kOutput,
};

// Writes a new file beside the target ("FILE.new.PID.XXXXXX"), flushes it, renames it over the
// target and flushes the directory, so that a crash or a kill leaves the old file or the whole
// new one. A symbolic link stays and the file it leads to is replaced; a read-only file is not
// written. Errors are one line, "cannot write PATH: REASON". Directories are not made here.
class Writer {
 public:
  Writer() = default;
  ~Writer();  // a write that was not committed leaves no trace
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  bool Open(const std::string& path, Target target, std::string* error);
  // Keeps the first failure for Commit to report.
  void Write(const void* data, size_t size);
  bool Commit(std::string* error);

 private:
  void Abandon();

  std::string path_;       // the file that ends up written (a link's target)
  std::string shown_;      // the path as the caller named it, for messages
  std::string temporary_;  // empty when writing straight into a device or a FIFO
  int fd_ = -1;
  int error_ = 0;
};

// Adds to the end of a stored file in place, for a format whose every addition carries its own
// checksum: each Append writes after the last whole one and flushes, so a crash or a kill leaves
// the file ending in a whole addition or in a part of one that its reader passes over (and that
// the next Append writes over). Errors are one line, "cannot write PATH: REASON".
class Appender {
 public:
  Appender() = default;
  ~Appender();
  Appender(const Appender&) = delete;
  Appender& operator=(const Appender&) = delete;

  // The regular file at `path` (through a symbolic link), whose first `length` bytes are whole;
  // anything after them is cut off at the first Append.
  bool Open(const std::string& path, uint64_t length, std::string* error);
  bool IsOpen() const { return fd_ >= 0; }
  // True while the file at the path is the one opened, at the length written: no one has
  // replaced it, cut it or added to it.
  bool Current() const;
  bool Append(const std::vector<uint8_t>& bytes, std::string* error);
  uint64_t Length() const { return length_; }
  void Close();

 private:
  std::string path_;
  int fd_ = -1;
  uint64_t length_ = 0;
  uint64_t written_ = 0;  // the end of the last attempt, whole or not
};

// The whole of `bytes` as the stored file at `path`, through a Writer.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

// Removes the temporaries beside `path` of writes that can no longer finish: their writer's
// process is gone (and a minute has passed), or they are a day old.
void RemoveStaleTemporaries(const std::string& path);

// A seam for tests: the calls that make a write durable, so that their order can be checked and
// their failures played. nullptr puts the system's own back.
struct Syscalls {
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);
};
void SetSyscallsForTests(const Syscalls* calls);
// For tests: runs between writing the new file and renaming it over the old one.
void SetCommitInterruptForTests(void (*hook)());
// For tests: an Append writes a byte at a time and runs this after each, with the count so far.
void SetAppendInterruptForTests(void (*hook)(size_t written));

}  // namespace durable
