// The settings file through the leapwick program itself: a Save killed at any instant leaves the
// old settings or the new ones, four programs saving at once leave one of theirs, and a file the
// program cannot read is named with its reason and left exactly as it is.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/database_store.h"
#include "tests/playthroughs/program.h"

namespace {

namespace fs = std::filesystem;

// From the title: the menu opens on "Start Game"; three rolls reach "Options", a click opens it.
const char kOpenOptions[] = "10 click\n11 down\n12 down\n13 down\n14 click\n";
// Then the menu, which opens on "Save", and a click on it.
const char kSave[] = "40 click\n41 click\n";

const uid_t kNobody = 65534;

bool HaveStrace() {
  return std::system("strace -V > /dev/null 2>&1") == 0;
}

struct Outcome {
  int status = -1;  // the exit status; 128 + N when signal N ended it
  std::string err;
};

// Runs `argv` in `dir` with standard error to err.txt there; kills it after `killAfter` when
// that is not negative, and after 30 s in any case (a run that hangs is a failure, not a hang).
Outcome Spawn(const fs::path& dir, const std::vector<std::string>& argv, uid_t uid = 0,
              std::chrono::microseconds killAfter = std::chrono::microseconds(-1)) {
  const fs::path errPath = dir / "err.txt";
  // Everything the child needs is made before the fork: other threads may be running.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    const int null = ::open("/dev/null", O_RDWR);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(err, 2);
    if (uid != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)) {
      ::_exit(126);
    }
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  const auto start = std::chrono::steady_clock::now();
  bool killed = false;
  int raw = 0;
  for (;;) {
    if (::waitpid(pid, &raw, WNOHANG) == pid) break;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (!killed &&
        ((killAfter.count() >= 0 && elapsed >= killAfter) || elapsed > std::chrono::seconds(30))) {
      ::kill(pid, SIGKILL);
      killed = true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  Outcome run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  run.err = ReadFile(errPath);
  return run;
}

std::vector<std::string> Headless(const std::string& script) {
  return {kProgram,   "--host", "headless", "--data-dir", "data",
          "--script", script,   "--frames", "."};
}

std::string Settings(uint8_t music, uint8_t sounds) {
  std::vector<uint8_t> scores(200, 0);
  scores[0] = 'Q';
  scores[16] = 0x42;
  const std::vector<uint8_t> m{music}, s{sounds};
  const std::vector<uint8_t> bytes =
      database::Encode({database::MakeRecord(1, m.data(), 1), database::MakeRecord(2, s.data(), 1),
                        database::MakeRecord(3, scores.data(), 200)});
  return std::string(bytes.begin(), bytes.end());
}

// What a settings file holds, in words: "music M, sounds S, scores kept".
std::string Switches(const std::string& file) {
  std::vector<database::Record> records;
  std::string why;
  if (!database::Decode(std::vector<uint8_t>(file.begin(), file.end()), &records, &why)) return why;
  std::string music = "-", sounds = "-", scores = "lost";
  for (const database::Record& r : records) {
    if (r.id == 1) music = std::to_string(r.stored.at(4));
    if (r.id == 2) sounds = std::to_string(r.stored.at(4));
    if (r.id == 3 && r.Length() == 200 && r.stored[4] == 'Q') scores = "kept";
  }
  return "music " + music + ", sounds " + sounds + ", scores " + scores;
}

class StoredSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("stored_settings_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "data");
    db_ = dir_ / "data" / "LeapwickOptions.db";
  }
  void TearDown() override {
    if (dir_.empty()) return;
    std::system(("chmod -R u+rwx '" + dir_.string() + "' 2>/dev/null").c_str());
    if (!HasFailure()) fs::remove_all(dir_);
  }
  void Store(const std::string& bytes) {
    fs::remove(db_);
    std::ofstream(db_, std::ios::binary) << bytes;
  }

  fs::path dir_;
  fs::path db_;
};

TEST_F(StoredSettings, ASaveKilledAtAnyInstantLeavesTheOldSettingsOrTheNewOnes) {
  // Music on and sounds off, stored; the script turns music off and saves.
  const std::string before = Settings(1, 0);
  std::ofstream(dir_ / "s.txt") << kOpenOptions << "21 key space\n" << kSave;
  Store(before);
  Outcome clean = Spawn(dir_, Headless("s.txt"));
  ASSERT_EQ(clean.status, 0) << clean.err;
  ASSERT_EQ(clean.err, "");
  const std::string after = ReadFile(db_);
  ASSERT_NE(after, before);

  // Half the kills at a random system call (strace stops the program as it enters it), the
  // other half after a random delay; seeded, so a failure can be replayed.
  std::mt19937 random(20261222);
  const bool strace = HaveStrace();
  const char* const calls[] = {"openat", "write", "fsync", "rename", "close", "read", "unlink"};
  int oldKept = 0, newKept = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  for (int round = 0; round < 100 && std::chrono::steady_clock::now() < deadline; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Store(before);
    Outcome killed;
    if (strace && round % 2 == 0) {
      const std::string call = calls[random() % std::size(calls)];
      const std::string when = std::to_string(1 + random() % (call == "fsync" ? 2 : 40));
      std::vector<std::string> argv = {"strace",
                                       "-f",
                                       "-qq",
                                       "-o",
                                       "/dev/null",
                                       "-e",
                                       "inject=" + call + ":signal=KILL:when=" + when};
      for (const std::string& a : Headless("s.txt")) argv.push_back(a);
      killed = Spawn(dir_, argv);
    } else {
      killed = Spawn(dir_, Headless("s.txt"), 0, std::chrono::microseconds(random() % 20000));
    }
    const std::string stored = ReadFile(db_);
    ASSERT_TRUE(stored == before || stored == after)
        << stored.size() << " bytes, neither the old settings nor the new ones";
    (stored == before ? oldKept : newKept) += 1;
    // The next start plays, and says nothing about the settings.
    Outcome next =
        Spawn(dir_, {kProgram, "--host", "headless", "--data-dir", "data", "--until", "30"});
    ASSERT_EQ(next.status, 0) << next.err;
    ASSERT_EQ(next.err, "");
  }
  // Both sides of the one rename were reached.
  EXPECT_GT(oldKept, 0);
  EXPECT_GT(newKept, 0);
}

TEST_F(StoredSettings, FourProgramsSavingAtOnceLeaveTheSettingsOfOneOfThem) {
  // Each program sets its own pair: the fresh dialog shows music "No" and sounds "Yes"; space
  // changes the focused field, a roll moves the focus to sounds.
  const char* const changes[4] = {"", "21 key space\n", "21 down\n22 key space\n",
                                  "21 key space\n22 down\n23 key space\n"};
  std::set<std::string> each;
  for (int i = 0; i < 4; ++i) {
    const fs::path own = dir_ / ("p" + std::to_string(i));
    fs::create_directories(own);
    fs::create_symlink("../data", own / "data");
    std::ofstream(own / "s.txt") << kOpenOptions << changes[i] << kSave;
    fs::remove(db_);
    ASSERT_EQ(Spawn(own, Headless("s.txt")).status, 0);
    each.insert(ReadFile(db_));
  }
  ASSERT_EQ(each.size(), 4u) << "four different settings";

  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove(db_);
    std::vector<std::thread> runs;
    std::vector<Outcome> results(4);
    for (int i = 0; i < 4; ++i) {
      runs.emplace_back(
          [&, i] { results[i] = Spawn(dir_ / ("p" + std::to_string(i)), Headless("s.txt")); });
    }
    for (std::thread& t : runs) t.join();
    for (const Outcome& r : results) {
      ASSERT_EQ(r.status, 0) << r.err;
      ASSERT_EQ(r.err, "") << "no program may say its settings were not stored";
    }
    ASSERT_EQ(each.count(ReadFile(db_)), 1u) << "the file is one program's settings, whole";
  }
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir_ / "data")) left.insert(entry.path());
  EXPECT_EQ(left, std::set<std::string>{db_.string()}) << "no temporary is left behind";
}

// What the program does with a settings file it cannot read, and with a Save it cannot store.
// Permissions only hold for a user other than root: as root the runs drop to "nobody".
TEST_F(StoredSettings, AFileThatCannotBeReadIsNamedAndLeftAsItIs) {
  const bool root = ::geteuid() == 0;
  const uid_t uid = root ? kNobody : 0;
  struct Case {
    const char* name;
    std::function<void(const fs::path& data, const fs::path& db)> make;
    const char* reason;  // in the start's one line; null: the start says nothing
    const char* saveReason;
  };
  const std::string stored = Settings(1, 0);
  const Case cases[] = {
      {"no read permission",
       [&](const fs::path&, const fs::path& db) {
         std::ofstream(db, std::ios::binary) << stored;
         fs::permissions(db, fs::perms::owner_write);
       },
       "Permission denied", "could not be read"},
      {"no search permission on the directory",
       [&](const fs::path& data, const fs::path& db) {
         std::ofstream(db, std::ios::binary) << stored;
         fs::permissions(data, fs::perms::owner_read | fs::perms::owner_write);
       },
       "Permission denied", "could not be read"},
      {"a link that leads nowhere",
       [](const fs::path&, const fs::path& db) { fs::create_symlink("gone.db", db); },
       "No such file or directory", "could not be read"},
      {"a link to itself",
       [](const fs::path&, const fs::path& db) { fs::create_symlink(db.filename(), db); },
       "Too many levels of symbolic links", "could not be read"},
      {"a FIFO",
       [](const fs::path&, const fs::path& db) { ASSERT_EQ(::mkfifo(db.c_str(), 0644), 0); },
       "not a regular file", "could not be read"},
      {"a directory", [](const fs::path&, const fs::path& db) { fs::create_directory(db); },
       "not a regular file", "could not be read"},
      {"a link to /dev/zero",
       [](const fs::path&, const fs::path& db) { fs::create_symlink("/dev/zero", db); },
       "not a regular file", "could not be read"},
      {"an unwritable parent directory",
       [](const fs::path& data, const fs::path&) {
         fs::remove(data);  // "data" is made by the Save, in a directory it may not write
         fs::permissions(data.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
       },
       nullptr, "Permission denied"},
  };
  std::ofstream(dir_ / "s.txt") << kOpenOptions << "21 key space\n" << kSave;
  // "nobody" may not reach the build folder (a clone in /root is closed to others), so it runs
  // a copy of the program in the test's own folder.
  std::string program = kProgram;
  if (root) {
    const fs::path copy = dir_ / "leapwick";
    fs::copy_file(kProgram, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    program = copy.string();
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path caseDir = dir_ / "cases" / c.name;
    const fs::path data = caseDir / "sub" / "data";
    const fs::path db = data / "LeapwickOptions.db";
    fs::create_directories(data);
    fs::copy_file(dir_ / "s.txt", caseDir / "s.txt");
    if (root) {
      for (const fs::path& p : {caseDir, caseDir / "sub", data, caseDir / "s.txt"}) {
        ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
      }
    }
    c.make(data, db);
    if (root && fs::exists(fs::symlink_status(db)) && !fs::is_symlink(fs::symlink_status(db))) {
      ::lchown(db.c_str(), kNobody, kNobody);
    }
    struct stat before {};
    const bool existed = ::lstat(db.c_str(), &before) == 0;

    std::vector<std::string> argv = {program,     "--host",   "headless", "--data-dir",
                                     "sub/data",  "--script", "s.txt",    "--final",
                                     "final.pbm", "--frames", "."};
    const Outcome run = Spawn(caseDir, argv, uid);
    ASSERT_NE(run.status, 126) << "cannot run as another user";
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(caseDir / "final.pbm")) << "the game played on";
    const size_t lines = static_cast<size_t>(std::count(run.err.begin(), run.err.end(), '\n'));
    // One line at the start (when it reads nothing it can trust) and one for the Save.
    EXPECT_EQ(lines, c.reason != nullptr ? 2u : 1u) << run.err;
    if (c.reason != nullptr) {
      EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    }
    EXPECT_NE(run.err.find("not stored"), std::string::npos) << run.err;
    EXPECT_NE(run.err.rfind(c.saveReason), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("damaged"), std::string::npos) << run.err;

    std::error_code ec;
    for (const fs::path& p : {caseDir, caseDir / "sub", data}) {
      fs::permissions(p, fs::perms::owner_all, fs::perm_options::add, ec);
    }
    struct stat after {};
    ASSERT_EQ(::lstat(db.c_str(), &after) == 0, existed) << "left where it was";
    if (existed) {
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_mtime, before.st_mtime);
      if (S_ISREG(after.st_mode)) {
        fs::permissions(db, fs::perms::owner_read, fs::perm_options::add);
        EXPECT_EQ(ReadFile(db), stored);
      }
    }
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(data, ec))
      names.insert(entry.path().filename());
    EXPECT_EQ(names,
              existed ? std::set<std::string>{"LeapwickOptions.db"} : std::set<std::string>{})
        << "nothing set aside, no temporary left";
  }
}

TEST_F(StoredSettings, ASettingsFileThatIsALinkIsSavedThroughTheLink) {
  fs::create_directories(dir_ / "dotfiles" / "leapwick");
  const fs::path real = dir_ / "dotfiles" / "leapwick" / "options.db";
  std::ofstream(real, std::ios::binary) << Settings(1, 0);
  fs::create_symlink("../dotfiles/leapwick/options.db", db_);
  std::ofstream(dir_ / "s.txt") << kOpenOptions << "21 key space\n" << kSave;
  const Outcome run = Spawn(dir_, Headless("s.txt"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_TRUE(fs::is_symlink(db_)) << "the link is kept";
  EXPECT_EQ(fs::read_symlink(db_), "../dotfiles/leapwick/options.db");
  EXPECT_EQ(Switches(ReadFile(real)), "music 0, sounds 0, scores kept")
      << "the file it leads to holds the new settings";
  EXPECT_EQ(std::distance(fs::directory_iterator(real.parent_path()), {}), 1);
}

}  // namespace
