// The session file written whole on a thread of its own, so that the host's thread only hands
// the log over: after a hundred hours of play its inputs are megabytes, and writing and flushing
// them takes tens of milliseconds. The page has no threads: there it is written at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "host/session/session_log.h"

struct WholeWrite {
  std::string path;
  SessionLog log;         // its inputs unused
  InputList inputs;       // sealed (InputList::Sealed): read there while the history grows
  int64_t cutAfter = -1;  // at least 0: the inputs logged after this tick are left out
};

struct WholeWritten {
  bool ok = false;
  std::string error;
  uint64_t length = 0;  // the file's, and the checksum of its bytes, for appending to it
  uint32_t crc = 0;
};

class SessionFileWriter {
 public:
  SessionFileWriter() = default;
  ~SessionFileWriter();  // waits for a write under way
  SessionFileWriter(const SessionFileWriter&) = delete;
  SessionFileWriter& operator=(const SessionFileWriter&) = delete;

  // Writes `write` on the writer's thread, or here and now with `wait` (or when no thread can
  // be had); a write still under way is waited for first.
  void Begin(WholeWrite write, bool wait);
  bool Busy() const { return job_ != nullptr; }
  // How the write went, once it is done (waited for with `wait`), and only once.
  std::optional<WholeWritten> Done(bool wait);

 private:
  std::unique_ptr<WholeWrite> job_;  // freed on the caller's thread, where it was made
  WholeWritten result_;
  std::thread thread_;
  std::atomic<bool> finished_{false};
};
