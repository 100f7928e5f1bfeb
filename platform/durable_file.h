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

}  // namespace durable
