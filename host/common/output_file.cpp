// Output files: a temporary of their own beside the target, written, flushed and renamed.
#include "host/common/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

std::string Failure(const std::string& path, int error) {
  return "cannot write " + path + ": " + std::strerror(error);
}

// The process's umask, read without changing it (umask() would, for every thread at once).
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtol(&line[6], nullptr, 8));
  }
  return 022;
}

std::string Directory(const std::string& path) {
  const std::filesystem::path p(path);
  return p.has_parent_path() ? p.parent_path().string() : ".";
}

// The file a path leads to: a symbolic link's target, so that the link stays.
bool Resolve(const std::string& path, std::string* file, int* error) {
  *file = path;
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return true;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    // A link to a file yet to be made: it is made where the link leads.
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::read_symlink(path, ec);
    if (ec) {
      *error = ec.value();
      return false;
    }
    *file = target.is_absolute() ? target.string()
                                 : (std::filesystem::path(Directory(path)) / target).string();
    return true;
  }
  *file = resolved;
  std::free(resolved);
  return true;
}

}  // namespace

OutputFile::~OutputFile() {
  Abandon();
}

void OutputFile::Abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

bool OutputFile::Open(const std::string& path, std::string* error) {
  Abandon();
  path_ = path;
  error_ = 0;
  std::string file;
  int why = 0;
  if (!Resolve(path, &file, &why)) {
    *error = Failure(path, why);
    return false;
  }
  struct stat existing {};
  const bool exists = ::stat(file.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) {
    *error = Failure(path, EISDIR);
    return false;
  }
  if (exists && !S_ISREG(existing.st_mode)) {
    fd_ = ::open(file.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
      *error = Failure(path, errno);
      return false;
    }
    return true;
  }
  // A file the user made read-only stays so, as if it were written in place.
  if (exists && ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0) {
    *error = Failure(path, errno);
    return false;
  }
  const std::filesystem::path target(file);
  std::string name = ".";
  name += target.filename().string();
  name += ".new.XXXXXX";
  temporary_ = (std::filesystem::path(Directory(file)) / name).string();
  fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    const int failure = errno;
    temporary_.clear();
    *error = Failure(path, failure);
    return false;
  }
  ::fchmod(fd_, exists ? (existing.st_mode & 07777) : (0666 & ~CurrentUmask()));
  path_ = file;
  return true;
}

void OutputFile::Write(const void* data, size_t size) {
  if (fd_ < 0 || error_ != 0) return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? errno : ENOSPC;
      return;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
}

bool OutputFile::Commit(std::string* error) {
  if (fd_ < 0) {
    *error = Failure(path_, EBADF);
    return false;
  }
  // Flushed before the rename: a full disk may only say so here.
  if (error_ == 0 && !temporary_.empty() && ::fsync(fd_) != 0) error_ = errno;
  if (::close(fd_) != 0 && error_ == 0) error_ = errno;
  fd_ = -1;
  if (error_ == 0 && !temporary_.empty() && ::rename(temporary_.c_str(), path_.c_str()) != 0) {
    error_ = errno;
  }
  if (error_ != 0) {
    *error = Failure(path_, error_);
    Abandon();
    return false;
  }
  temporary_.clear();
  return true;
}

bool CheckOutputPath(const std::string& path, std::string* error) {
  std::string file;
  int why = 0;
  struct stat existing {};
  if (Resolve(path, &file, &why) && ::stat(file.c_str(), &existing) == 0 &&
      !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode)) {
    // Opened only for the run itself: a FIFO would wait for its reader here.
    if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0) return true;
    *error = Failure(path, errno);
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
