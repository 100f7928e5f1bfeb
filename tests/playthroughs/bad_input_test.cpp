// The leapwick program given bad input beside a settings file that holds a player's choices: a
// damaged settings file, an unknown option, bad script lines, a bad device. Each gets one clear
// line and its exit status, and nothing stored is lost.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/database_store.h"
#include "tests/playthroughs/program.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

class BadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("bad_input_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "data");
    // Music on, sounds off, and a high score: not what a first start writes.
    std::vector<uint8_t> scores(200, 0);
    scores[0] = 'A';
    scores[16] = 0x10;
    const std::vector<uint8_t> on{1}, off{0};
    settings_ = database::Encode({database::MakeRecord(1, on.data(), 1),
                                  database::MakeRecord(2, off.data(), 1),
                                  database::MakeRecord(3, scores.data(), 200)});
    dbPath_ = database::FilePath((dir_ / "data").string(), "LeapwickOptions");
  }
  void TearDown() override {
    if (!HasFailure() && !dir_.empty()) fs::remove_all(dir_);
  }

  void Store(const std::string& bytes) { std::ofstream(dbPath_, std::ios::binary) << bytes; }

  // Runs the program with a data directory; returns the exit status, standard error in *err.
  int Run(const std::string& args, std::string* err) {
    const std::string command = "cd '" + dir_.string() + "' && '" + kProgram +
                                "' --host headless --data-dir data " + args +
                                " > out.txt 2> err.txt < /dev/null";
    const int raw = std::system(command.c_str());
    *err = ReadFile(dir_ / "err.txt");
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

  fs::path dir_;
  std::string dbPath_;
  std::vector<uint8_t> settings_;
};

TEST_F(BadInput, RefusedRunsSayWhyInOneLineAndLeaveTheSettingsAlone) {
  struct Case {
    const char* script;  // written to s.txt when not null
    const char* args;
    const char* error;  // what the one line starts with
  };
  const Case cases[] = {
      {nullptr, "--frobnicate", "leapwick: "},
      {nullptr, "--device tiny", "leapwick: "},
      {nullptr, "--script missing.txt", "missing.txt: cannot read"},
      {"10 click\n5 click\n", "--script s.txt", "s.txt:2: "},
      {"10 jump\n", "--script s.txt", "s.txt:1: "},
      {"10 key enter\n", "--script s.txt", "s.txt:1: "},
      {"10 shot ../up\n", "--script s.txt", "s.txt:1: "},
      {"10 click repeat 0 every 4\n", "--script s.txt", "s.txt:1: "},
      {"10 click\nset music off\n", "--script s.txt", "s.txt:2: "},
      {"device medium\n", "--script s.txt", "s.txt:1: "},
      {"10 shot a\n20 shot a.pbm\n", "--script s.txt", "s.txt:2: "},
      {nullptr, "--script /dev/zero", "/dev/zero: longer than"},
      {nullptr, "--replay /dev/zero", "/dev/zero: longer than"},
  };
  for (const Case& c : cases) {
    Store(std::string(settings_.begin(), settings_.end()));
    if (c.script) std::ofstream(dir_ / "s.txt") << c.script;
    const std::set<std::string> before = Listing(dir_ / "data");
    std::string err;
    EXPECT_EQ(Run(c.args, &err), 2) << c.args;
    EXPECT_EQ(err.rfind(c.error, 0), 0u) << c.args << ": " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.args << ": " << err;
    EXPECT_EQ(ReadFile(dbPath_), std::string(settings_.begin(), settings_.end())) << c.args;
    EXPECT_EQ(Listing(dir_ / "data"), before) << c.args;
  }
}

TEST_F(BadInput, ADamagedSettingsFileIsSetAsideWholeAndTheGameStartsAsNew) {
  std::string damaged(settings_.begin(), settings_.end());
  damaged[damaged.size() - 3] ^= 0x40;  // inside the high scores: only the checksum tells
  Store(damaged);
  std::ofstream(dir_ / "s.txt") << "10 click\n20 click\n300 shot playing\n";
  fs::create_directories(dir_ / "frames");
  std::string err;
  ASSERT_EQ(Run("--script s.txt --frames frames", &err), 0) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("damaged"), std::string::npos) << err;
  EXPECT_EQ(ReadFile(dbPath_ + ".damaged"), damaged) << "the damaged bytes are kept as they were";
  EXPECT_TRUE(fs::exists(dir_ / "frames" / "playing.pbm")) << "the game went on";
  // A second start finds no damaged file any more and says nothing.
  ASSERT_EQ(Run("--until 20", &err), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(ReadFile(dbPath_ + ".damaged"), damaged);
}

}  // namespace
