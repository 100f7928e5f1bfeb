// The database file: magic, version, record count, payload length and a CRC-32 of the whole
// file, then the records; written to a new file of its own, flushed and renamed over the old one.
#include <dirent.h>
#include <fcntl.h>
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
#include <iterator>
#include <set>
#include <string>
#include <system_error>

#include "platform/crc32.h"
#include "platform/database_store.h"

namespace database {

namespace {

// Encode and Decode turn a list of records into one checksummed byte image and back, while Load
// and Save move that image between disk and memory. Load clears stale temporaries, reads the bytes
// through ReadStoredFile and hands them to Decode; an image that fails is renamed aside, whereas a
// file that cannot be read stays in place and the caller gets the reason. Save encodes first, then
// writes, flushes and renames, so a failure before the rename leaves the old file whole.
constexpr char kMagic[4] = {'L', 'W', 'D', 'B'};
constexpr uint16_t kVersion = 1;
// Header layout, numbers low byte first: magic at 0, version at 4, a reserved zero at 6, record
// count at 8, payload length at 12, checksum at 16. The payload starts at 20.
constexpr size_t kHeaderBytes = 20;
constexpr size_t kCrcAt = 16;
constexpr size_t kRecordHeadBytes = 7;  // id, flag, length

void (*gCommitInterrupt)() = nullptr;

// CRC-32 of a whole file but its checksum field, so that no byte can change unnoticed.
// The file is at least its header long.
uint32_t FileCrc(const std::vector<uint8_t>& file) {
  // The result for bytes 0 to 15 is carried into the second call, which goes on at byte 20. Encode
  // can therefore compute the checksum before its own field is filled in.
  const uint32_t head = Crc32(file.data(), kCrcAt);
  return Crc32(file.data() + kCrcAt + 4, file.size() - kCrcAt - 4, head);
}

// Writes the low byte first whatever the host's byte order: 0x1234 becomes 34 12. Bits above the
// lowest 16 are dropped.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
uint32_t Get16(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8;
}
// Built from single bytes, so `p` needs no alignment, but the caller must have checked that four
// bytes are there.
uint32_t Get32(const uint8_t* p) {
  return Get16(p) | Get16(p + 2) << 16;
}

void (*gWarningSink)(const std::string& text) = nullptr;

void Warn(const std::string& text) {
  if (gWarningSink != nullptr) {
    gWarningSink(text);
    return;
  }
  std::fprintf(stderr, "leapwick: %s\n", text.c_str());
}

}  // namespace

Record MakeRecord(int32_t id, const uint8_t* data, int32_t length) {
  Record record;
  record.id = id;
  // Even a record without data gets a four-byte head. HasData reads byte 0 and Length subtracts 4,
  // so both rely on it.
  if (data == nullptr || length <= 0) {
    record.stored = {kNoData, 0, 0, 0};
    return record;
  }
  record.stored.reserve(static_cast<size_t>(length) + 4);
  // The length goes into bytes 2 and 3, low byte first: 300 is stored as 44, 1.
  record.stored = {0, 0, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
  record.stored.insert(record.stored.end(), data, data + length);
  return record;
}

// One record with 3 data bytes gives a payload of 7 + 3 = 10 and a file of 30 bytes; an empty list
// gives the bare 20-byte header.
std::vector<uint8_t> Encode(const std::vector<Record>& records) {
  std::vector<uint8_t> payload;
  for (const Record& r : records) {
    Put32(payload, static_cast<uint32_t>(r.id));
    // The file's flag is 1 for no data, unlike the head in memory, where that is 255. The head
    // itself is not written, since MakeRecord rebuilds it in Decode.
    payload.push_back(r.HasData() ? 0 : 1);
    const uint32_t length = r.HasData() ? static_cast<uint32_t>(r.Length()) : 0;
    Put16(payload, length);
    if (r.HasData()) payload.insert(payload.end(), r.stored.begin() + 4, r.stored.end());
  }
  std::vector<uint8_t> file(std::begin(kMagic), std::end(kMagic));
  Put16(file, kVersion);
  Put16(file, 0);
  Put32(file, static_cast<uint32_t>(records.size()));
  Put32(file, static_cast<uint32_t>(payload.size()));
  // Holds the checksum's place; FileCrc skips these four bytes, and they are filled in once the
  // payload is appended.
  Put32(file, 0);
  file.insert(file.end(), payload.begin(), payload.end());
  const uint32_t crc = FileCrc(file);
  for (size_t k = 0; k < 4; ++k) file[kCrcAt + k] = static_cast<uint8_t>(crc >> (8 * k));
  return file;
}

// `*records` is assigned only after every check has passed, so a failure leaves the caller's list
// untouched. `why` must not be null, because a failure writes through it.
bool Decode(const std::vector<uint8_t>& bytes, std::vector<Record>* records, std::string* why) {
  auto fail = [why](const char* reason) {
    *why = reason;
    return false;
  };
  // This has to come first: the header reads below and the subtraction of kHeaderBytes need at
  // least 20 bytes.
  if (bytes.size() < kHeaderBytes) return fail("shorter than its header");
  if (std::memcmp(bytes.data(), kMagic, 4) != 0) return fail("not a database file");
  if (Get16(&bytes[4]) != kVersion) return fail("an unknown version");
  const uint32_t count = Get32(&bytes[8]);
  const uint32_t payloadBytes = Get32(&bytes[12]);
  // An exact match is required, so a file cut short or added to is refused, and payloadBytes can
  // serve as the bound for the record loop.
  if (payloadBytes != bytes.size() - kHeaderBytes) return fail("its length does not match");
  const uint8_t* payload = bytes.data() + kHeaderBytes;
  if (FileCrc(bytes) != Get32(&bytes[kCrcAt])) return fail("its checksum does not match");
  if (Get16(&bytes[6]) != 0) return fail("a reserved field is set");
  if (count > static_cast<uint32_t>(kMaxRecords)) return fail("too many records");
  std::vector<Record> read;
  std::set<int32_t> ids;
  size_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // Comparing what is left avoids an overflowing sum, as `at` never passes payloadBytes. With a
    // payload of 10, the head needs 7 of 10, then 3 data bytes need 3 of 3.
    if (payloadBytes - at < kRecordHeadBytes) return fail("a record runs past the end");
    const auto id = static_cast<int32_t>(Get32(payload + at));
    const uint8_t flag = payload[at + 4];
    const uint32_t length = Get16(payload + at + 5);
    at += kRecordHeadBytes;
    // Each record has one valid form: flag 1 goes with length 0, and flag 0 with at least one
    // byte.
    if (flag > 1 || (flag == 1 && length != 0) || (flag == 0 && length == 0)) {
      return fail("a record has a bad head");
    }
    if (payloadBytes - at < length) return fail("a record runs past the end");
    if (!ids.insert(id).second) return fail("two records have the same id");
    read.push_back(
        MakeRecord(id, flag == 0 ? payload + at : nullptr, static_cast<int32_t>(length)));
    at += length;
  }
  if (at != payloadBytes) return fail("there are bytes after the last record");
  *records = std::move(read);
  return true;
}

// "My Data" becomes My_Data.db and an empty name _.db. Slashes and dots in the name are replaced
// too, so it cannot lead to another directory.
std::string FilePath(const std::string& directory, const std::string& name) {
  std::string file = name.empty() ? "_" : name;
  for (char& c : file) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_';
    if (!plain) c = '_';
  }
  return (std::filesystem::path(directory) / (file + ".db")).string();
}

FileRead ReadStoredFile(const std::string& path, uintmax_t limit, std::vector<uint8_t>* bytes,
                        std::string* why) {
  auto fail = [why](const std::string& reason) {
    *why = reason;
    return FileRead::Unreadable;
  };
  struct stat link {};
  // lstat looks at the link itself, so ENOENT here means there is no entry at all. A link that
  // leads nowhere gets past this and is Unreadable at the stat below, not Missing.
  if (::lstat(path.c_str(), &link) != 0) {
    if (errno == ENOENT) return FileRead::Missing;
    return fail(std::strerror(errno));
  }
  // Looked at before it is opened: opening a device or a FIFO may block or do something.
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0) {
    // Kept at once, as building the message could change errno.
    const int error = errno;
    if (S_ISLNK(link.st_mode)) {
      return fail(std::string("it is a symbolic link that cannot be followed: ") +
                  std::strerror(error));
    }
    return fail(std::strerror(error));
  }
  if (!S_ISREG(target.st_mode)) return fail("it is not a regular file");
  // O_NONBLOCK keeps the open from hanging if a FIFO has taken the file's place since the stat.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail(std::strerror(errno));
  struct stat opened {};
  // It may have been swapped for something else since the look above.
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    return fail("it is not a regular file");
  }
  if (static_cast<uintmax_t>(opened.st_size) > limit) {
    ::close(fd);
    *why = "it is far too large";
    return FileRead::TooLarge;
  }
  // The spare byte lets a file of unchanged size end with a read of 0 without the buffer having to
  // grow.
  std::vector<uint8_t> read(static_cast<size_t>(opened.st_size) + 1);
  size_t have = 0;
  for (;;) {
    // A full buffer means the file grew meanwhile. Growth stops at limit + 1 bytes, just enough
    // for the check after the loop to see that the limit was passed.
    if (have == read.size()) {
      if (read.size() > limit) break;
      read.resize(std::min<uintmax_t>(limit + 1, read.size() * 2 + 4096));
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
  ::close(fd);
  if (have > limit) {
    *why = "it is far too large";
    return FileRead::TooLarge;
  }
  read.resize(have);
  *bytes = std::move(read);
  return FileRead::Read;
}

namespace {

// "NAME.db.new.PID.XXXXXX": the writer's process id tells whether it can still finish.
std::string TemporaryPrefix(const std::string& file) {
  return file + ".new.";
}

}  // namespace

void RemoveStaleTemporaries(const std::string& path) {
  const std::filesystem::path file(path);
  const std::string directory = file.has_parent_path() ? file.parent_path().string() : ".";
  const std::string prefix = TemporaryPrefix(file.filename().string());
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return;
  const time_t now = ::time(nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = name.substr(prefix.size());
    const size_t dot = rest.find('.');
    // For "1234.aB3xYz" the dot is at 4 and 11 - 4 = 7: the dot and six characters. Together with
    // the digit check below, this passes over files that merely share the prefix.
    if (dot == 0 || dot == std::string::npos || rest.size() - dot != 7) continue;
    if (rest.find_first_not_of("0123456789") != dot) continue;
    const std::string full = (std::filesystem::path(directory) / name).string();
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const long pid = std::strtol(rest.substr(0, dot).c_str(), nullptr, 10);
    // Signal 0 delivers nothing and only tests for the process. Only ESRCH counts as gone, since
    // EPERM means it exists; ids of 0 or less would address process groups, so they never reach
    // kill.
    const bool writerGone = pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
    // A minute's grace: a writer in another process namespace looks gone but finishes in far
    // less. A day-old one is stale whoever wrote it.
    const bool stale = (writerGone && now - st.st_mtime > 60) || now - st.st_mtime > 86400;
    if (stale) ::unlink(full.c_str());
  }
  ::closedir(dir);
}

std::vector<Record> Load(const std::string& path, std::string* unreadable) {
  RemoveStaleTemporaries(path);
  std::vector<uint8_t> bytes;
  std::vector<Record> records;
  std::string why;
  switch (ReadStoredFile(path, kMaxFileBytes, &bytes, &why)) {
    case FileRead::Missing:
      return {};
    case FileRead::Unreadable:
      Warn("the database file " + path + " cannot be read (" + why +
           "); it is left as it is and the game uses its defaults");
      // A reason kept in Store::unreadable makes RecordSet::Commit refuse to write over this file.
      if (unreadable != nullptr) *unreadable = why;
      return {};
    // Treated like a failed Decode: `why` is already set and the file is moved aside.
    case FileRead::TooLarge:
      break;
    case FileRead::Read:
      if (Decode(bytes, &records, &why)) return records;
      break;
  }
  // Every damaged copy is kept: a later one takes the first free name instead of replacing one.
  std::error_code ec;
  std::string aside = path + ".damaged";
  // symlink_status does not follow links, so a dangling link also counts as a taken name. The
  // names tried are .damaged, .damaged.1, .damaged.2 and so on.
  for (int n = 1; std::filesystem::exists(std::filesystem::symlink_status(aside, ec)); ++n) {
    aside = path + ".damaged." + std::to_string(n);
  }
  std::filesystem::rename(path, aside, ec);
  if (ec) {
    Warn("the database file " + path + " is damaged (" + why + ") and could not be set aside (" +
         ec.message() + "); the database starts empty");
  } else {
    Warn("the database file " + path + " is damaged (" + why + "); it was set aside as " + aside +
         " and the database starts empty");
  }
  return {};
}

bool Save(const std::string& path, const std::vector<Record>& records, std::string* why) {
  const std::vector<uint8_t> bytes = Encode(records);
  // A symbolic link (a dotfile manager's) stays one: the file it leads to is replaced.
  std::string file = path;
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    // Given a null buffer, realpath allocates the result, which is freed once copied.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
      *why = "cannot follow the link " + path + ": " + std::strerror(errno);
      return false;
    }
    file = resolved;
    std::free(resolved);
  }
  const std::filesystem::path target(file);
  // The temporary goes into the target's own directory because rename cannot cross file systems.
  const std::string directory = target.has_parent_path() ? target.parent_path().string() : ".";
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  if (ec) {
    *why = "cannot create the directory " + directory + ": " + ec.message();
    return false;
  }
  // Each commit its own new file: writers at once never write into one another's.
  std::string temporary =
      (std::filesystem::path(directory) /
       (TemporaryPrefix(target.filename().string()) + std::to_string(::getpid()) + ".XXXXXX"))
          .string();
  // mkostemp writes the name it chose into `temporary`, which the later rename and unlink use.
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    *why = "cannot create a new file in " + directory + ": " + std::strerror(errno);
    return false;
  }
  // The file keeps the permissions it had; a new one gets the usual ones.
  struct stat old {};
  // The mask drops the file type bits, so 0100640 gives 0640. Without the fchmod the file would
  // keep mkostemp's owner-only mode.
  const mode_t mode = ::stat(file.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
  ::fchmod(fd, mode);
  size_t written = 0;
  int error = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing is reported as a full disk, so the loop cannot spin.
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    written += static_cast<size_t>(n);
  }
  // The data must be on disk before the rename, or a crash could leave the real name on an
  // incomplete file.
  if (written == bytes.size() && ::fsync(fd) != 0) error = errno;
  // A failed close counts too, but does not hide an earlier error.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    *why = "cannot write " + temporary + ": " + std::strerror(error);
    ::unlink(temporary.c_str());
    return false;
  }
  // The new file is complete and closed here and the old one still in place; a process that dies
  // now leaves only a temporary behind.
  if (gCommitInterrupt != nullptr) gCommitInterrupt();
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    *why = "cannot replace " + file + ": " + std::strerror(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename itself is only durable once the directory is flushed.
  const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failing to open or flush the directory is not reported, as the new file is already in place.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

void SetCommitInterruptForTests(void (*hook)()) {
  gCommitInterrupt = hook;
}

void SetWarningSinkForTests(void (*sink)(const std::string& text)) {
  gWarningSink = sink;
}

}  // namespace database
