// The stored files' reader and writer: what they open, what they refuse without blocking, the
// order of the calls that make a write survive a crash, and the temporaries they tidy.
#include "platform/durable_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class DurableFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "leapwick_durable_XXXXXX").string();
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    dir_ = name;
  }
  void TearDown() override {
    durable::SetSyscallsForTests(nullptr);
    fs::remove_all(dir_);
  }
  std::string At(const std::string& name) const { return (dir_ / name).string(); }
  void Put(const std::string& name, const std::string& text) {
    std::ofstream(At(name), std::ios::binary) << text;
  }
  std::string Text(const std::string& name) {
    std::ifstream in(At(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // A socket file, which no open() can read or write.
  void MakeSocket(const std::string& name) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = At(name);
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }

  fs::path dir_;
};

std::vector<uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// None of these may block or be read: a FIFO without a writer would wait forever if opened for
// reading without O_NONBLOCK, and /dev/zero never ends.
TEST_F(DurableFile, OnlyARegularFileWithinTheLimitIsRead) {
  Put("plain", "twelve bytes");
  fs::create_symlink("plain", At("link"));
  fs::create_symlink("gone", At("dangling"));
  fs::create_symlink("/dev/zero", At("zero"));
  ASSERT_EQ(::mkfifo(At("fifo").c_str(), 0644), 0);
  fs::create_directory(At("dir"));
  MakeSocket("socket");
  struct Case {
    const char* name;
    uintmax_t limit;
    durable::ReadResult result;
    const char* why;
  };
  const Case cases[] = {
      {"plain", 12, durable::ReadResult::Read, ""},
      {"link", 100, durable::ReadResult::Read, ""},
      {"plain", 11, durable::ReadResult::TooLarge, "larger than 11 bytes"},
      {"missing", 100, durable::ReadResult::Missing, ""},
      {"dangling", 100, durable::ReadResult::Unreadable,
       "a symbolic link that cannot be followed: No such file or directory"},
      {"zero", 100, durable::ReadResult::Unreadable, "not a regular file"},
      {"fifo", 100, durable::ReadResult::Unreadable, "not a regular file"},
      {"dir", 100, durable::ReadResult::Unreadable, "not a regular file"},
      {"socket", 100, durable::ReadResult::Unreadable, "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes;
    std::string why;
    EXPECT_EQ(durable::ReadFile(At(c.name), c.limit, &bytes, &why), c.result);
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(bytes, c.result == durable::ReadResult::Read ? Bytes("twelve bytes")
                                                           : std::vector<uint8_t>{});
  }
}

// What the writer was asked to do, in order, with the paths of the descriptors it flushed.
std::vector<std::string> gCalls;
int gFailFsyncOf = -1;  // the number of the fsync to fail with EIO, counting from 0
int gFailRename = 0;

std::string PathOf(int fd) {
  char target[PATH_MAX] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  return n > 0 ? fs::path(std::string(target, size_t(n))).filename().string() : "?";
}

int RecordedFsync(int fd) {
  const int number = static_cast<int>(std::count_if(
      gCalls.begin(), gCalls.end(), [](const std::string& c) { return c.rfind("fsync", 0) == 0; }));
  gCalls.push_back("fsync " + PathOf(fd));
  if (number == gFailFsyncOf) {
    errno = EIO;
    return -1;
  }
  return ::fsync(fd);
}

int RecordedRename(const char* from, const char* to) {
  gCalls.push_back("rename " + fs::path(from).filename().string().substr(0, 9) + " " +
                   fs::path(to).filename().string());
  if (gFailRename != 0) {
    errno = gFailRename;
    return -1;
  }
  return ::rename(from, to);
}

const durable::Syscalls kRecorded = {RecordedFsync, RecordedRename};

TEST_F(DurableFile, AWriteFlushesTheFileRenamesItAndFlushesTheDirectory) {
  Put("s.lws", "old");
  durable::SetSyscallsForTests(&kRecorded);
  gCalls.clear();
  gFailFsyncOf = -1;
  gFailRename = 0;
  std::string error;
  ASSERT_TRUE(durable::WriteFile(At("s.lws"), Bytes("new"), &error)) << error;
  ASSERT_EQ(gCalls.size(), 3u);
  EXPECT_EQ(gCalls[0].rfind("fsync s.lws.new.", 0), 0u) << gCalls[0];
  EXPECT_EQ(gCalls[1], "rename s.lws.new s.lws");
  EXPECT_EQ(gCalls[2], "fsync " + dir_.filename().string());
  EXPECT_EQ(Text("s.lws"), "new");
  EXPECT_EQ(Listing(), std::vector<std::string>{"s.lws"});
}

// A flush or a rename that fails is a write that did not happen: the old file stays whole and
// nothing is left beside it. A directory that cannot be flushed has still been written.
TEST_F(DurableFile, AFailedFlushOrRenameKeepsTheOldFileAndLeavesNothing) {
  durable::SetSyscallsForTests(&kRecorded);
  struct Case {
    const char* name;
    int failFsync;
    int failRename;
    bool written;
    const char* error;
  };
  const Case cases[] = {
      {"the file's flush", 0, 0, false, "Input/output error"},
      {"the rename", -1, EXDEV, false, "Invalid cross-device link"},
      {"the directory's flush", 1, 0, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put("s.lws", "old");
    gCalls.clear();
    gFailFsyncOf = c.failFsync;
    gFailRename = c.failRename;
    std::string error;
    EXPECT_EQ(durable::WriteFile(At("s.lws"), Bytes("new"), &error), c.written);
    EXPECT_EQ(error, c.written ? "" : "cannot write " + At("s.lws") + ": " + c.error);
    EXPECT_EQ(Text("s.lws"), c.written ? "new" : "old");
    EXPECT_EQ(Listing(), std::vector<std::string>{"s.lws"});
  }
}

// A stored file is a regular file: anything else in its place is refused at once, in one line,
// and left as it was; an output the user named may be a device. Each runs in a child that a
// blocking open would keep from ending, so a hang shows as a failure rather than stopping the
// suite.
TEST_F(DurableFile, AStoredFileIsWrittenOnlyAsARegularFile) {
  ASSERT_EQ(::mkfifo(At("fifo.lws").c_str(), 0644), 0);
  fs::create_symlink("/dev/null", At("null.lws"));
  fs::create_symlink("/dev/zero", At("zero.lws"));
  fs::create_directory(At("dir.lws"));
  MakeSocket("socket.lws");
  struct Case {
    const char* name;
    durable::Target target;
    bool written;
    const char* why;
  };
  const Case cases[] = {
      {"fifo.lws", durable::Target::kStored, false, "a FIFO is there, not a file"},
      {"null.lws", durable::Target::kStored, false, "a character device is there, not a file"},
      {"zero.lws", durable::Target::kStored, false, "a character device is there, not a file"},
      {"socket.lws", durable::Target::kStored, false, "a socket is there, not a file"},
      {"dir.lws", durable::Target::kStored, false, "Is a directory"},
      {"dir.lws", durable::Target::kOutput, false, "Is a directory"},
      {"null.lws", durable::Target::kOutput, true, ""},
  };
  const std::vector<std::string> before = Listing();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int pipes[2];
    ASSERT_EQ(::pipe(pipes), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipes[0]);
      alarm(60);  // a write that blocks ends the child, and the case fails below
      durable::Writer out;
      std::string error;
      bool ok = out.Open(At(c.name), c.target, &error);
      if (ok) {
        out.Write("new", 3);
        ok = out.Commit(&error);
      }
      const std::string report = (ok ? "1" : "0") + error;
      if (::write(pipes[1], report.data(), report.size()) < 0) _exit(3);
      _exit(0);
    }
    ::close(pipes[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    char buffer[512] = {};
    const ssize_t n = ::read(pipes[0], buffer, sizeof buffer);
    ::close(pipes[0]);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write blocked";
    const std::string report(buffer, n > 0 ? size_t(n) : 0);
    EXPECT_EQ(report, std::string(c.written ? "1" : "0") +
                          (c.written ? "" : "cannot write " + At(c.name) + ": " + c.why));
  }
  EXPECT_EQ(Listing(), before) << "no temporary left, nothing replaced";
  EXPECT_TRUE(fs::is_fifo(At("fifo.lws")));
  EXPECT_TRUE(fs::is_symlink(At("null.lws")));
}

// A link (a dotfile manager's) stays a link, and the file it leads to keeps its permissions.
TEST_F(DurableFile, ALinkStaysALinkAndTheFileKeepsItsPermissions) {
  fs::create_directory(At("real"));
  Put("real/settings.conf", "old");
  fs::permissions(At("real/settings.conf"), fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink("real/settings.conf", At("settings.conf"));
  fs::create_symlink("real/made.conf", At("made.conf"));  // leads to a file yet to be made
  std::string error;
  ASSERT_TRUE(durable::WriteFile(At("settings.conf"), Bytes("new"), &error)) << error;
  ASSERT_TRUE(durable::WriteFile(At("made.conf"), Bytes("made"), &error)) << error;
  EXPECT_TRUE(fs::is_symlink(At("settings.conf")));
  EXPECT_TRUE(fs::is_symlink(At("made.conf")));
  EXPECT_EQ(Text("real/settings.conf"), "new");
  EXPECT_EQ(Text("real/made.conf"), "made");
  EXPECT_EQ(fs::status(At("real/settings.conf")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(DurableFile, OnlyTemporariesOfWritesThatCannotFinishAreRemoved) {
  // A process that has ended: its pid names a writer that is gone.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string own = std::to_string(getpid());
  struct Case {
    std::string name;
    int ageSeconds;
    bool removed;
  };
  const std::string prefix = "session.lws.new.";
  const Case cases[] = {
      {prefix + std::to_string(gone) + ".aB3xYz", 120, true},
      {prefix + std::to_string(gone) + ".fresh1", 5, false},  // another namespace's, maybe
      {prefix + own + ".alive1", 3600, false},                // its writer is still running
      {prefix + own + ".oldest", 2 * 86400, true},            // a day old: stale whoever wrote it
      {prefix + "12x.abcdef", 2 * 86400, false},              // not a name a write makes
      {".session.lws.new.Q1w2E3", 2 * 86400, true},           // an earlier version's, a day old
      {".session.lws.new.Q1w2E4", 3600, false},               // ... and one that may be writing
      {"slot-1.lws.new." + std::to_string(gone) + ".aB3xYz", 120, false},
      {"session.lws", 2 * 86400, false},
  };
  const time_t now = time(nullptr);
  for (const Case& c : cases) {
    Put(c.name, "x");
    const struct timespec times[2] = {{now - c.ageSeconds, 0}, {now - c.ageSeconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, At(c.name).c_str(), times, 0), 0);
  }
  durable::RemoveStaleTemporaries(At("session.lws"));
  for (const Case& c : cases) {
    EXPECT_EQ(fs::exists(At(c.name)), !c.removed) << c.name;
  }
}

}  // namespace
