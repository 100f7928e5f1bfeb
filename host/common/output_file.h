// Files a run writes when asked (pictures, sounds, listings): checked before the run, and written
// whole or not at all, so a failure never leaves a partial file in place of a good one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/durable_file.h"

// The stored files' atomic writer, for an output the user named: a regular file is replaced
// whole, and a path that is no regular file (a device such as /dev/stdout, a FIFO) is written
// straight into. A symbolic link is written through.
class OutputFile {
 public:
  bool Open(const std::string& path, std::string* error) {
    return writer_.Open(path, durable::Target::kOutput, error);
  }
  // Keeps the first failure for Commit to report.
  void Write(const void* data, size_t size) { writer_.Write(data, size); }
  bool Commit(std::string* error) { return writer_.Commit(error); }

 private:
  durable::Writer writer_;  // an output that was not committed leaves no trace
};

// False with "cannot write PATH: REASON" when `path` cannot take a file: its directory is
// missing or not writable, it is a directory, or it is a file that may not be written. Leaves
// no file behind.
bool CheckOutputPath(const std::string& path, std::string* error);
// The same for a directory that files are written into (made when missing).
bool CheckOutputDirectory(const std::string& directory, std::string* error);

// The whole of `bytes` as the output at `path`, through OutputFile.
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);
