// The stored files' reader and writer: look before opening, open without blocking, check again
// once open; write beside, flush, rename, flush the directory.
#include "platform/durable_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

namespace durable {

namespace {

constexpr Syscalls kSystem = {::fsync, ::rename};
const Syscalls* gCalls = &kSystem;
void (*gCommitInterrupt)() = nullptr;
void (*gAppendInterrupt)(size_t) = nullptr;

constexpr size_t kRandomPart = 6;  // mkostemp's XXXXXX

std::string Failure(const std::string& path, const std::string& why) {
  return "cannot write " + path + ": " + why;
}
std::string Failure(const std::string& path, int error) {
  return Failure(path, std::strerror(error));
}

std::string Directory(const std::string& path) {
  const std::filesystem::path p(path);
  return p.has_parent_path() ? p.parent_path().string() : ".";
}

// The process's umask, read without changing it (umask() would, for every thread at once).
mode_t CurrentUmask() {
  FILE* status = std::fopen("/proc/self/status", "re");
  if (status == nullptr) return 022;
  char line[256];
  mode_t mask = 022;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "Umask:", 6) == 0) {
      mask = static_cast<mode_t>(std::strtol(line + 6, nullptr, 8));
      break;
    }
  }
  std::fclose(status);
  return mask;
}

// The file a path leads to: a symbolic link's target, so that the link stays.
bool Resolve(const std::string& path, std::string* file, int* error) {
  *file = path;
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return true;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    if (errno != ENOENT) {
      *error = errno;
      return false;
    }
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

const char* KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "something";
}

// "FILE.new." then the writer's process id, a dot and mkostemp's six characters: the id tells
// whether the write can still finish.
std::string TemporaryPrefix(const std::string& name) {
  return name + ".new.";
}

std::string TooLargeReason(uintmax_t limit) {
  if (limit >= (uintmax_t(1) << 30) && limit % (uintmax_t(1) << 30) == 0)
    return "larger than " + std::to_string(limit >> 30) + " GiB";
  if (limit >= (1u << 20) && limit % (1u << 20) == 0)
    return "larger than " + std::to_string(limit >> 20) + " MiB";
  return "larger than " + std::to_string(limit) + " bytes";
}

}  // namespace

ReadResult OpenToRead(const std::string& path, uintmax_t limit, int* fdOut, uint64_t* size,
                      std::string* why) {
  auto fail = [why](const std::string& reason) {
    *why = reason;
    return ReadResult::Unreadable;
  };
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0) {
    if (errno == ENOENT) return ReadResult::Missing;
    return fail(std::strerror(errno));
  }
  // Looked at before it is opened: opening a device or a FIFO may block or do something.
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0) {
    const int error = errno;
    if (S_ISLNK(link.st_mode)) {
      return fail(std::string("a symbolic link that cannot be followed: ") + std::strerror(error));
    }
    return fail(std::strerror(error));
  }
  if (!S_ISREG(target.st_mode)) return fail("not a regular file");
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail(std::strerror(errno));
  struct stat opened {};
  // It may have been swapped for something else since the look above.
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    return fail("not a regular file");
  }
  if (static_cast<uintmax_t>(opened.st_size) > limit) {
    ::close(fd);
    *why = TooLargeReason(limit);
    return ReadResult::TooLarge;
  }
  *fdOut = fd;
  *size = static_cast<uint64_t>(opened.st_size);
  return ReadResult::Read;
}

ReadResult ReadFile(const std::string& path, uintmax_t limit, std::vector<uint8_t>* bytes,
                    std::string* why) {
  auto fail = [why](const std::string& reason) {
    *why = reason;
    return ReadResult::Unreadable;
  };
  int fd = -1;
  uint64_t size = 0;
  const ReadResult open = OpenToRead(path, limit, &fd, &size, why);
  if (open != ReadResult::Read) return open;
  auto tooLarge = [&] {
    ::close(fd);
    *why = TooLargeReason(limit);
    return ReadResult::TooLarge;
  };
  // One byte more than its size: a file that grows while it is read is seen to, and is read on
  // in steps of its own size, never of the limit.
  std::vector<uint8_t> read(static_cast<size_t>(size) + 1);
  size_t have = 0;
  for (;;) {
    if (have == read.size()) {
      if (have > limit) return tooLarge();
      read.resize(
          static_cast<size_t>(std::min<uintmax_t>(limit + 1, have + std::max<size_t>(have, 4096))));
    }
    const ssize_t n = ::read(fd, read.data() + have, read.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return fail(std::strerror(error));
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  if (have > limit) return tooLarge();
  ::close(fd);
  read.resize(have);
  read.shrink_to_fit();
  *bytes = std::move(read);
  return ReadResult::Read;
}

Writer::~Writer() {
  Abandon();
}

void Writer::Abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

bool Writer::Open(const std::string& path, Target target, std::string* error) {
  Abandon();
  path_ = shown_ = path;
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
    if (target == Target::kStored) {
      *error = Failure(path, std::string(KindOf(existing.st_mode)) + " is there, not a file");
      return false;
    }
    // Asked for by name: the pipe or the device gets the bytes as they come.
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
  const std::string suffix = std::to_string(::getpid()) + "." + std::string(kRandomPart, 'X');
  std::string name = TemporaryPrefix(std::filesystem::path(file).filename().string());
  // A name near the longest a directory takes still gets a temporary (without its tidy prefix).
  if (name.size() + suffix.size() > NAME_MAX) name.resize(NAME_MAX - suffix.size());
  temporary_ = (std::filesystem::path(Directory(file)) / (name + suffix)).string();
  fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    const int failure = errno;
    temporary_.clear();
    *error = Failure(path, failure);
    return false;
  }
  // The file keeps the permissions it had; a new one gets the usual ones.
  ::fchmod(fd_, exists ? (existing.st_mode & 07777) : (0666 & ~CurrentUmask()));
  path_ = file;
  return true;
}

void Writer::Write(const void* data, size_t size) {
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

bool Writer::Commit(std::string* error) {
  if (fd_ < 0) {
    *error = Failure(shown_, EBADF);
    return false;
  }
  const bool replacing = !temporary_.empty();
  // Flushed before the rename: a full disk may only say so here, and a rename of an unflushed
  // file can leave an empty one after a crash.
  if (error_ == 0 && replacing && gCalls->fsync(fd_) != 0) error_ = errno;
  if (::close(fd_) != 0 && error_ == 0) error_ = errno;
  fd_ = -1;
  if (error_ == 0 && replacing) {
    if (gCommitInterrupt != nullptr) gCommitInterrupt();
    if (gCalls->rename(temporary_.c_str(), path_.c_str()) != 0) error_ = errno;
  }
  if (error_ != 0) {
    *error = Failure(path_, error_);
    Abandon();
    return false;
  }
  temporary_.clear();
  if (replacing) {
    // The rename is only durable once the directory is flushed. A filesystem that cannot flush a
    // directory has still replaced the file, so that is no failure of the write.
    const int dir = ::open(Directory(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      gCalls->fsync(dir);
      ::close(dir);
    }
  }
  return true;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  Writer out;
  if (!out.Open(path, Target::kStored, error)) return false;
  out.Write(bytes.data(), bytes.size());
  if (!out.Commit(error)) return false;
  RemoveStaleTemporaries(path);
  return true;
}

Appender::~Appender() {
  Close();
}

void Appender::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool Appender::Open(const std::string& path, uint64_t length, std::string* error) {
  Close();
  path_ = path;
  fd_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) < length) {
    const int why = fd_ < 0 ? errno : EINVAL;
    Close();
    *error = Failure(path, why);
    return false;
  }
  length_ = length;
  written_ = static_cast<uint64_t>(st.st_size);
  return true;
}

bool Appender::Current() const {
  struct stat here {};
  struct stat opened {};
  return fd_ >= 0 && ::stat(path_.c_str(), &here) == 0 && ::fstat(fd_, &opened) == 0 &&
         here.st_dev == opened.st_dev && here.st_ino == opened.st_ino &&
         static_cast<uint64_t>(opened.st_size) == written_;
}

bool Appender::Append(const std::vector<uint8_t>& bytes, std::string* error) {
  if (fd_ < 0) {
    *error = Failure(path_, EBADF);
    return false;
  }
  // What a torn append left goes first, so the file never holds it before a whole one.
  if (written_ != length_ && ::ftruncate(fd_, static_cast<off_t>(length_)) != 0) {
    *error = Failure(path_, errno);
    return false;
  }
  written_ = length_;
  size_t done = 0;
  while (done < bytes.size()) {
    const size_t piece = gAppendInterrupt != nullptr ? 1 : bytes.size() - done;
    const ssize_t n = ::pwrite(fd_, bytes.data() + done, piece, static_cast<off_t>(length_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int why = n < 0 ? errno : ENOSPC;
      written_ = length_ + done;
      *error = Failure(path_, why);
      return false;
    }
    done += static_cast<size_t>(n);
    if (gAppendInterrupt != nullptr) gAppendInterrupt(done);
  }
  written_ = length_ + done;
  if (gCalls->fsync(fd_) != 0) {
    *error = Failure(path_, errno);
    return false;
  }
  length_ += bytes.size();
  return true;
}

void RemoveStaleTemporaries(const std::string& path) {
  std::string file;
  int why = 0;
  if (!Resolve(path, &file, &why)) return;
  const std::string directory = Directory(file);
  const std::string filename = std::filesystem::path(file).filename().string();
  const std::string prefix = TemporaryPrefix(filename);
  // Earlier versions named theirs ".FILE.new.XXXXXX", without the writer's id.
  const std::string hidden = "." + prefix;
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return;
  const time_t now = ::time(nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    bool writerGone = false;
    if (name.size() == hidden.size() + kRandomPart && name.compare(0, hidden.size(), hidden) == 0) {
      writerGone = false;  // unknown: only its age can tell
    } else if (name.compare(0, prefix.size(), prefix) == 0) {
      const std::string rest = name.substr(prefix.size());
      const size_t dot = rest.find('.');
      if (dot == 0 || dot == std::string::npos || rest.size() - dot != kRandomPart + 1) continue;
      if (rest.find_first_not_of("0123456789") != dot) continue;
      const long pid = std::strtol(rest.substr(0, dot).c_str(), nullptr, 10);
      writerGone = pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
    } else {
      continue;
    }
    const std::string full = (std::filesystem::path(directory) / name).string();
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // A minute's grace: a writer in another process namespace looks gone but finishes in far
    // less. A day-old one is stale whoever wrote it.
    const bool stale = (writerGone && now - st.st_mtime > 60) || now - st.st_mtime > 86400;
    if (stale) ::unlink(full.c_str());
  }
  ::closedir(dir);
}

void SetSyscallsForTests(const Syscalls* calls) {
  gCalls = calls == nullptr ? &kSystem : calls;
}

void SetCommitInterruptForTests(void (*hook)()) {
  gCommitInterrupt = hook;
}

void SetAppendInterruptForTests(void (*hook)(size_t written)) {
  gAppendInterrupt = hook;
}

}  // namespace durable
