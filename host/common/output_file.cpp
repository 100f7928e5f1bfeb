// Output files: checked before a run, then written through the stored files' writer.
#include "host/common/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

bool CheckOutputPath(const std::string& path, std::string* error) {
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
      !S_ISDIR(existing.st_mode)) {
    // Opened only for the run itself: a FIFO would wait for its reader here.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return true;
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  OutputFile probe;
  return probe.Open(path, error);  // the probe's temporary goes with it
}

bool CheckOutputDirectory(const std::string& directory, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  if (ec) {
    *error = "cannot make the directory " + directory + ": " + ec.message();
    return false;
  }
  if (!std::filesystem::is_directory(directory, ec)) {
    *error = "cannot write in " + directory + ": " + std::strerror(ENOTDIR);
    return false;
  }
  if (::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    *error = "cannot write in " + directory + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes,
                    std::string* error) {
  OutputFile out;
  if (!out.Open(path, error)) return false;
  out.Write(bytes.data(), bytes.size());
  return out.Commit(error);
}
