// Files a run writes (pictures, sounds, listings): checked before the run, and written whole or
// not at all, so a failure never leaves a partial file in place of a good one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Writes to a new file beside `path` and renames it over `path` on Commit. A path that is no
// regular file (a device such as /dev/stdout, a FIFO) is written straight into instead, and a
// symbolic link is written through.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // an output that was not committed leaves no trace
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool Open(const std::string& path, std::string* error);
  // Keeps the first failure for Commit to report.
  void Write(const void* data, size_t size);
  bool Commit(std::string* error);

 private:
  void Abandon();

  std::string path_;       // where the output ends up
  std::string temporary_;  // empty when writing straight into path_
  int fd_ = -1;
  int error_ = 0;
};

// False with "cannot write PATH: REASON" when `path` cannot take a file: its directory is
// missing or not writable, it is a directory, or it is a file that may not be written. Leaves
// no file behind.
bool CheckOutputPath(const std::string& path, std::string* error);
// The same for a directory that files are written into (made when missing).
bool CheckOutputDirectory(const std::string& directory, std::string* error);

// The whole of `bytes` as the file at `path`, through OutputFile.
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);
