// The headless host as a program: the test host (the leapwick program around the stand-in
// module) is run on scripts, and its exit status, messages and files are checked.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/crc32.h"
#include "tests/host/display_fixture.h"
#include "tests/host/gif_reader.h"
#include "tests/support/pbm_picture.h"

namespace {

namespace fs = std::filesystem;

const char* const kTestHost = LEAPWICK_TESTHOST;
const char* const kProgram = LEAPWICK_PROGRAM;

struct Result {
  int status = -1;
  std::string out, err;
};

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class HeadlessHost : public ::testing::Test {
 protected:
  // The program under test: the test host, unless a test chooses the real one.
  virtual const char* Program() const { return kTestHost; }

  void SetUp() override {
    // The pid keeps runs of the same test in other build trees out of each other's way.
    dir_ = fs::path(::testing::TempDir()) /
           ("headless_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!HasFailure() && !dir_.empty()) fs::remove_all(dir_);
  }

  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }

  // Runs the host in the test's directory.
  Result Run(const std::string& args) {
    // A run that blocks ends in `timeout`'s status 124 rather than stopping the suite.
    std::string command = "cd '" + dir_.string() + "' && timeout 300 '" + Program() + "' " + args +
                          " > stdout.txt 2> stderr.txt < /dev/null";
    int raw = std::system(command.c_str());
    Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = ReadText(dir_ / "stdout.txt");
    r.err = ReadText(dir_ / "stderr.txt");
    return r;
  }

  // Runs the host and tells, with its messages, whether it exited 0.
  ::testing::AssertionResult RunsCleanly(const std::string& args) {
    Result r = Run(args);
    if (r.status == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << args << ": status " << r.status << "\n" << r.err;
  }

  // A P4 picture as rows of '#' and '.'.
  std::vector<std::string> Pbm(const std::string& name) {
    const std::optional<PbmPicture> picture = ReadPbmFile((dir_ / name).string());
    EXPECT_TRUE(picture) << name << " is not a whole P4 picture";
    // A blank large display then, so that the test's own checks fail instead of reading past it.
    if (!picture) return std::vector<std::string>(160, std::string(160, '.'));
    std::vector<std::string> rows(size_t(picture->height),
                                  std::string(size_t(picture->width), '.'));
    for (int y = 0; y < picture->height; ++y)
      for (int x = 0; x < picture->width; ++x)
        if (picture->At(x, y)) rows[y][x] = '#';
    return rows;
  }

  fs::path dir_;
};

// Where the stand-in's square is: its left edge on row 8.
int CursorX(const std::vector<std::string>& rows) {
  size_t x = rows.at(8).find('#');
  return x == std::string::npos ? -1 : int(x);
}

TEST_F(HeadlessHost, ShotsTonesAndFinalPicture) {
  Write("s.txt",
        "# rolls, a click, keys\n"
        "10 click\n"
        "20 down repeat 5 every 2\n"
        "25 shot mid\n"  // three rolls in, at ticks 20, 22 and 24
        "40 key t\n"
        "45 key A\n"
        "100 up\n"
        "100 shot after.png\n");
  Result r = Run("--host headless --script s.txt --frames pics --tones tones.txt --final end.pbm");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadText(dir_ / "tones.txt"), "100 440 30\n400 523 100\n500 659 100\n600 784 200\n");

  std::vector<std::string> mid = Pbm("pics/mid.pbm");
  ASSERT_EQ(mid.size(), 160u);
  EXPECT_EQ(CursorX(mid), 8 + 4 * 3);
  EXPECT_EQ(mid[150].substr(150, 6), "######") << "the click's box";
  EXPECT_EQ(mid[20][116], '.') << "the key has not come yet";

  std::vector<uint8_t> png = ReadFileBytes((dir_ / "pics/after.png").string());
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");

  std::vector<std::string> end = Pbm("end.pbm");
  EXPECT_EQ(CursorX(end), 8 + 4 * 4);  // five rolls down, one up
  EXPECT_EQ(end[20][116], '#') << "key t";
  EXPECT_EQ(end[20][65], '#') << "key A";
}

TEST_F(HeadlessHost, SameTickEventsInFileOrder) {
  Write("s.txt", "10 down\n10 shot a\n10 down\n10 down\n10 shot b\n11 shot c\n");
  Result r = Run("--script s.txt");  // a script alone picks the headless host
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(CursorX(Pbm("a.pbm")), 12);
  EXPECT_EQ(CursorX(Pbm("b.pbm")), 20);
  EXPECT_EQ(CursorX(Pbm("c.pbm")), 20);
}

TEST_F(HeadlessHost, UntilDefaultsTo100TicksAfterTheLastEvent) {
  // The stand-in's 2 x 2 square toggles every 50 ticks: on at 50, off at 100, on at 150.
  Write("s.txt", "50 down\n");
  ASSERT_TRUE(RunsCleanly("--script s.txt --final default.pbm"));
  EXPECT_EQ(Pbm("default.pbm")[2][156], '#');
  ASSERT_TRUE(RunsCleanly("--script s.txt --until 120 --final short.pbm"));
  EXPECT_EQ(Pbm("short.pbm")[2][156], '.');
  // An event or shot past --until is not delivered; the shot is named on standard error.
  Write("late.txt", "10 down\n300 down\n301 shot late\n");
  Result r = Run("--script late.txt --until 200 --final final.pbm");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(CursorX(Pbm("final.pbm")), 12);
  EXPECT_FALSE(fs::exists(dir_ / "late.pbm"));
  EXPECT_EQ(r.err,
            "leapwick: late.txt:3: shot late at tick 301 comes after --until 200; not taken\n");
}

TEST_F(HeadlessHost, DeviceFromScriptOrCommandLine) {
  Write("small.txt", "device small\n");
  ASSERT_TRUE(RunsCleanly("--script small.txt --final s.pbm"));
  std::vector<std::string> small = Pbm("s.pbm");
  ASSERT_EQ(small.size(), 65u);
  EXPECT_EQ(small[0].size(), 132u);
  ASSERT_TRUE(RunsCleanly("--script small.txt --device large --final l.pbm"));
  EXPECT_EQ(Pbm("l.pbm").size(), 160u);  // the command line wins
  ASSERT_TRUE(RunsCleanly("--host headless --replay small.txt --final r.pbm"));
  EXPECT_EQ(Pbm("r.pbm").size(), 65u);  // headless, a replay is run as a script
  ASSERT_TRUE(RunsCleanly("--device small --until 0 --final n.pbm"));  // no script at all
  EXPECT_EQ(Pbm("n.pbm").size(), 65u);
}

TEST_F(HeadlessHost, WavAndGifOfTheRun) {
  Write("s.txt", "10 click\n30 down\n");
  Result r = Run("--script s.txt --until 60 --wav a.wav --gif a.gif");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<uint8_t> wav = ReadFileBytes((dir_ / "a.wav").string());
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  const uint32_t dataBytes = wav[40] | wav[41] << 8 | wav[42] << 16 | uint32_t(wav[43]) << 24;
  EXPECT_EQ(dataBytes, 600u * 44100 / 1000 * 2);  // the whole run, 600 ms
  auto sample = [&](int i) { return int16_t(wav[44 + 2 * i] | wav[45 + 2 * i] << 8); };
  EXPECT_EQ(sample(4000), 0) << "silence before the click";
  int loud = 0;
  for (int i = 4410 + 200; i < 4410 + 1100; ++i) loud = std::max(loud, std::abs(int(sample(i))));
  EXPECT_GT(loud, 5000) << "the click's tone from 100 to 130 ms";

  Gif gif = ReadGif(ReadFileBytes((dir_ / "a.gif").string()));
  EXPECT_EQ(gif.width, 160);
  // At 0 the square; at 13 the click's box (after its 30 ms tone); at 30 the roll; at 50 the
  // stand-in's 2 x 2 square. Each frame lasts until the next; the last until the end, 60.
  EXPECT_EQ(gif.delays, (std::vector<int>{13, 17, 20, 10}));
  EXPECT_EQ(gif.areas.size(), 4u);

  // Making a GIF runs the device in small steps; what it shows and plays stays the same.
  // --volume is the WAV's: at 50 the gain is a quarter.
  ASSERT_TRUE(RunsCleanly("--script s.txt --until 60 --volume 50 --wav half.wav"));
  std::vector<uint8_t> half = ReadFileBytes((dir_ / "half.wav").string());
  ASSERT_EQ(half.size(), wav.size());
  for (size_t i = 44; i + 1 < wav.size(); i += 2) {
    const int full = int16_t(wav[i] | wav[i + 1] << 8), quiet = int16_t(half[i] | half[i + 1] << 8);
    ASSERT_NEAR(quiet, full / 4.0, 1.0) << i;
  }
  Result bad = Run("--script s.txt --volume loud --wav loud.wav");
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "leapwick: --volume must be a whole number from 0 to 100, not 'loud'\n");
  EXPECT_FALSE(fs::exists(dir_ / "loud.wav"));

  ASSERT_TRUE(RunsCleanly("--script s.txt --until 60 --final plain.pbm --tones plain.txt"));
  ASSERT_TRUE(RunsCleanly("--script s.txt --until 60 --final gif.pbm --tones gif.txt --gif b.gif"));
  EXPECT_EQ(Pbm("plain.pbm"), Pbm("gif.pbm"));
  EXPECT_EQ(ReadText(dir_ / "plain.txt"), ReadText(dir_ / "gif.txt"));
}

// The input display is drawn under the GIF's and the shots' pictures only when asked for; without
// the option the GIF is the very bytes it always was.
TEST_F(HeadlessHost, TheInputDisplayIsInTheGifAndShotsOnlyWhenAskedFor) {
  Write("s.txt", "10 click\n30 down\n30 shot roll\n");
  ASSERT_TRUE(RunsCleanly("--script s.txt --until 60 --gif plain.gif --frames plain"));
  const std::vector<uint8_t> plain = ReadFileBytes((dir_ / "plain.gif").string());
  EXPECT_EQ(Crc32(plain.data(), plain.size()), 0xe036a37bu) << "the GIF of the run, as before";
  EXPECT_EQ(Pbm("plain/roll.pbm").size(), 160u);

  ASSERT_TRUE(
      RunsCleanly("--script s.txt --until 60 --gif inputs.gif --frames inputs --show-inputs"));
  const Gif gif = ReadGif(ReadFileBytes((dir_ / "inputs.gif").string()));
  EXPECT_EQ(gif.width, 160);
  EXPECT_EQ(gif.height, 160 + 11) << "a strip under the picture";
  // The pictures' changes (0, 13, 30, 50) and the strip's: the click at 10 (lit for a game
  // tick) and the roll at 30 (lit until 40); each lasts until the next, the last until 60.
  EXPECT_EQ(gif.delays, (std::vector<int>{10, 3, 7, 10, 10, 10, 10}));
  // The shot: the picture above, as without the option, and the strip with the roll lit
  // (its box dark) and the click after it.
  const std::vector<std::string> shot = Pbm("inputs/roll.pbm");
  ASSERT_EQ(shot.size(), 171u);
  const std::vector<std::string> picture = Pbm("plain/roll.pbm");
  EXPECT_EQ(std::vector<std::string>(shot.begin(), shot.begin() + 160), picture);
  EXPECT_EQ(shot[160], std::string(160, '#')) << "the strip's rule";
  EXPECT_EQ(shot[161].substr(0, 9), ".#######.") << "the roll's lit box";
  EXPECT_NE(shot[165].find('#', 10), std::string::npos) << "the click's label after it";
}

TEST_F(HeadlessHost, SettingsLinesAreStoredBeforePowerOn) {
  // The stand-in shows records 1 and 2 of "LeapwickOptions" at row 30: a square for 1, a line
  // for 0, nothing when missing.
  Write("on_off.txt", "set music on\nset sounds off\n");
  ASSERT_TRUE(RunsCleanly("--script on_off.txt --until 1 --final a.pbm"));
  std::vector<std::string> a = Pbm("a.pbm");
  EXPECT_EQ(a[30].substr(0, 18), "..####......####..");
  EXPECT_EQ(a[31].substr(0, 18), "..####............");
  Write("off_on.txt", "set sounds on\nset music off\n");
  ASSERT_TRUE(RunsCleanly("--script off_on.txt --until 1 --final b.pbm"));
  std::vector<std::string> b = Pbm("b.pbm");
  EXPECT_EQ(b[30].substr(0, 18), "..####......####..");
  EXPECT_EQ(b[31].substr(0, 18), "............####..");
  Write("none.txt", "10 down\n");
  ASSERT_TRUE(RunsCleanly("--script none.txt --until 1 --final c.pbm"));
  EXPECT_EQ(Pbm("c.pbm")[30].substr(0, 18), std::string(18, '.'));
}

TEST_F(HeadlessHost, HomeKeyAndStartingOnTheHomeScreen) {
  Write("s.txt", "10 shot app\n20 home\n30 shot home\n40 click\n50 shot back\n");
  ASSERT_TRUE(RunsCleanly("--script s.txt"));
  std::vector<std::string> app = Pbm("app.pbm"), home = Pbm("home.pbm"), back = Pbm("back.pbm");
  EXPECT_EQ(CursorX(app), 8);
  EXPECT_NE(home, app);  // the home screen is in front
  EXPECT_EQ(CursorX(back), 8);
  EXPECT_EQ(back[150].substr(2, 6), "######") << "the leave message reached the application";
  EXPECT_EQ(app[150].substr(2, 6), "......");

  ASSERT_TRUE(RunsCleanly("--home --until 5 --final start.pbm"));
  EXPECT_EQ(Pbm("start.pbm"), home);
}

TEST_F(HeadlessHost, BadScriptLinesStopTheRunBeforeItStarts) {
  struct Case {
    const char* script;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"10 click\n\n5 click\n", "bad.txt:3: tick 5 is before the previous event's tick 10\n"},
      {"10 wiggle\n",
       "bad.txt:1: unknown event 'wiggle' (down, up, click, key, home, shot, hash, save, load or "
       "rewind)\n"},
      {"10 key enter\n",
       "bad.txt:1: unknown key 'enter' (esc, bksp, space or one printable character)\n"},
      {"10 click\nset sounds on\n", "bad.txt:2: 'set' must come before the first event\n"},
  };
  for (const Case& c : cases) {
    Write("bad.txt", c.script);
    Result r = Run("--script bad.txt --final never.pbm --tones never.txt");
    EXPECT_EQ(r.status, 2) << c.script;
    EXPECT_EQ(r.err, c.error);
    EXPECT_FALSE(fs::exists(dir_ / "never.pbm"));
    EXPECT_FALSE(fs::exists(dir_ / "never.txt"));
  }
  Result missing = Run("--script nowhere.txt");
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "nowhere.txt: cannot read: No such file or directory\n");
}

TEST_F(HeadlessHost, OptionsHelpAndFailures) {
  Result help = Run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: leapwick"), std::string::npos);
  EXPECT_EQ(Run("--version").out.rfind("leapwick ", 0), 0u);

  Result bad = Run("--host headless --until soon");
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "leapwick: --until must be a tick count (0 or more), not 'soon'\n");
  Result mixed = Run("--host terminal --gif a.gif");
  EXPECT_EQ(mixed.status, 2);
  EXPECT_EQ(mixed.err,
            "leapwick: --script, --until, --frames, --tones, --final, --wav, --gif, --video, "
            "--show-inputs and --verify need --host headless\n");
#ifndef LEAPWICK_WINDOW_HOST
  Result window = Run("--host window");
  EXPECT_EQ(window.status, 2);
  EXPECT_EQ(window.err, "leapwick: the window host is not available in this build\n");
#endif

  // An output that cannot be written is found before the run, which then does not happen.
  Result unwritable = Run("--until 10 --final no/such/dir/x.pbm --tones t.txt");
  EXPECT_EQ(unwritable.status, 2);
  EXPECT_EQ(unwritable.err,
            "leapwick: --final: cannot write no/such/dir/x.pbm: No such file or directory\n");
  EXPECT_FALSE(fs::exists(dir_ / "t.txt"));

  // A shot that cannot be written does not cut the run short.
  Write("shots.txt", "10 shot first\n20 down\n30 shot second\n");
  fs::create_directories(dir_ / "pics" / "first.pbm");  // a directory where the file should go
  Result shots = Run("--script shots.txt --frames pics --final end.pbm");
  EXPECT_EQ(shots.status, 1);
  EXPECT_NE(shots.err.find("cannot write pics/first.pbm"), std::string::npos) << shots.err;
  EXPECT_EQ(shots.err.find("not taken"), std::string::npos) << shots.err;
  EXPECT_EQ(CursorX(Pbm("pics/second.pbm")), 12);
  EXPECT_EQ(CursorX(Pbm("end.pbm")), 12);
}

std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    names.insert(fs::relative(entry.path(), dir).string());
  }
  names.erase("stdout.txt");
  names.erase("stderr.txt");
  return names;
}

// Every output is tried before the run starts: one line, status 2, and nothing is written.
TEST_F(HeadlessHost, OutputsThatCannotBeWrittenAreFoundBeforeTheRun) {
  Write("s.txt", "10 click\n20 shot one\n");
  Write("plain", "x");
  Write("kept.pbm", "kept");
  fs::create_directories(dir_ / "adir");
  struct Case {
    std::string args;
    std::string error;
  };
  std::vector<Case> cases = {
      {"--final no/such/x.pbm",
       "leapwick: --final: cannot write no/such/x.pbm: No such file or directory\n"},
      {"--tones adir", "leapwick: --tones: cannot write adir: Is a directory\n"},
      {"--gif plain/x.gif", "leapwick: --gif: cannot write plain/x.gif: Not a directory\n"},
      {"--wav no/x.wav", "leapwick: --wav: cannot write no/x.wav: No such file or directory\n"},
      {"--frames plain", "leapwick: --frames: cannot make the directory plain: Not a directory\n"},
      {"--until 5000000 --wav long.wav",
       "leapwick: --wav: a run to tick 5000000 is more sound than a WAV file can hold (at most "
       "tick 4869577)\n"},
  };
  if (::geteuid() != 0) {  // root may write anything
    fs::permissions(dir_ / "kept.pbm", fs::perms::owner_read);
    cases.push_back(
        {"--final kept.pbm", "leapwick: --final: cannot write kept.pbm: Permission denied\n"});
  }
  const std::set<std::string> before = Listing(dir_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Result r = Run("--script s.txt --final end.pbm " + c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.error);
    EXPECT_EQ(Listing(dir_), before) << "the run did not happen and left nothing";
  }
  EXPECT_EQ(ReadText(dir_ / "kept.pbm"), "kept");
}

// A failure while writing (a file size limit stands in for a full disk) is reported and never
// leaves part of a file in place of the good one, nor a temporary beside it.
TEST_F(HeadlessHost, AnOutputThatFailsToBeWrittenLeavesTheGoodFileThere) {
  Write("s.txt", "10 click\n20 shot one\n");
  fs::create_directories(dir_ / "pics");
  for (const char* name : {"good.pbm", "good.wav", "good.gif", "pics/one.pbm"}) Write(name, "good");
  const std::set<std::string> before = Listing(dir_);
  const std::string command = "trap '' XFSZ; ulimit -f 1; cd '" + dir_.string() + "' && '" +
                              Program() +
                              "' --script s.txt --until 300 --frames pics --final good.pbm "
                              "--wav good.wav --gif good.gif --scale 4 > stdout.txt 2> stderr.txt";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  const std::string err = ReadText(dir_ / "stderr.txt");
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 4) << err;
  for (const char* name : {"good.pbm", "good.wav", "good.gif", "pics/one.pbm"}) {
    EXPECT_NE(err.find(std::string("cannot write ") + name + ": File too large"), std::string::npos)
        << err;
    EXPECT_EQ(ReadText(dir_ / name), "good") << name;
  }
  EXPECT_EQ(Listing(dir_), before) << "no temporary is left";

  // A device that takes nothing: the reason, and the other outputs are still written.
  Result full = Run("--script s.txt --until 300 --tones /dev/full --final end.pbm");
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "leapwick: cannot write /dev/full: No space left on device\n");
  EXPECT_TRUE(fs::exists(dir_ / "end.pbm"));
}

// Stored files are written only as regular files: a FIFO, /dev/null or /dev/zero where a slot or
// the session belongs is refused at once in one line and left as it is, and the run still ends
// (under `timeout`, so a write that blocks fails the case instead of stopping the suite).
TEST_F(HeadlessHost, AStoredFileThatIsNoRegularFileIsRefusedWithoutBlocking) {
  Write("save.txt", "10 click\n20 save 1\n");
  Write("s.txt", "10 click\n");
  fs::create_directories(dir_ / "data");
  std::vector<uint8_t> newer;
  {
    // A session of a later version: its checksum is right, its version unknown.
    ASSERT_TRUE(RunsCleanly("--script s.txt --session made.lws"));
    std::ifstream in(dir_ / "made.lws", std::ios::binary);
    newer.assign(std::istreambuf_iterator<char>(in), {});
    ASSERT_GT(newer.size(), 8u);
    newer[4] = 9;
    newer.resize(newer.size() - 4);
    const uint32_t crc = Crc32(newer.data(), newer.size());
    for (int k = 0; k < 4; ++k) newer.push_back(static_cast<uint8_t>(crc >> (8 * k)));
    std::ofstream(dir_ / "newer.lws", std::ios::binary)
        .write(reinterpret_cast<const char*>(newer.data()), std::streamsize(newer.size()));
  }
  ASSERT_EQ(::mkfifo((dir_ / "fifo.lws").c_str(), 0644), 0);
  struct Case {
    std::string name;
    std::function<void()> make;  // what stands at data/slot-1.lws, if anything
    std::string args;
    int status;
    std::string err;
  };
  const std::string slot = (dir_ / "data/slot-1.lws").string();
  const std::vector<Case> cases = {
      {"a FIFO slot", [&] { ASSERT_EQ(::mkfifo(slot.c_str(), 0644), 0); },
       "--script save.txt --data-dir data", 1,
       "leapwick: save.txt:2: save 1: slot 1 not saved: cannot write data/slot-1.lws: a FIFO is "
       "there, not a file\n"},
      {"a slot that is /dev/null", [&] { fs::create_symlink("/dev/null", slot); },
       "--script save.txt --data-dir data", 1,
       "leapwick: save.txt:2: save 1: slot 1 not saved: cannot write data/slot-1.lws: a character "
       "device is there, not a file\n"},
      {"a slot that is /dev/zero", [&] { fs::create_symlink("/dev/zero", slot); },
       "--script save.txt --data-dir data", 1,
       "leapwick: save.txt:2: save 1: slot 1 not saved: cannot write data/slot-1.lws: a character "
       "device is there, not a file\n"},
      {"a FIFO session to wake from", [] {}, "--script s.txt --session fifo.lws", 2,
       "leapwick: fifo.lws: cannot read: not a regular file\n"},
      {"a FIFO session to store, --fresh", [] {}, "--script s.txt --session fifo.lws --fresh", 1,
       "leapwick: fifo.lws: cannot store the session: cannot write fifo.lws: a FIFO is there, not "
       "a file\n"},
      {"a session of a later version", [] {}, "--script s.txt --session newer.lws", 2,
       "leapwick: newer.lws: written by a newer Leapwick (version 9)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(slot);
    c.make();
    Result r = Run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_TRUE(fs::is_fifo(dir_ / "fifo.lws"));
  std::ifstream in(dir_ / "newer.lws", std::ios::binary);
  EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), newer) << "left alone";

  // An output the user names may still be a pipe.
  const std::string piped = "cd '" + dir_.string() + "' && timeout 300 '" + Program() +
                            "' --script s.txt --final /dev/stdout | cat > piped.pbm";
  ASSERT_EQ(std::system(piped.c_str()), 0);
  EXPECT_EQ(Pbm("piped.pbm").size(), 160u);
}

// The leapwick program itself, around the game: a smoke run on each device.
class LeapwickProgram : public HeadlessHost {
 protected:
  const char* Program() const override { return kProgram; }
};

TEST_F(LeapwickProgram, RunsTheGameHeadless) {
  for (const char* type : {"large", "small"}) {
    Result r = Run(std::string("--host headless --device ") + type + " --until 200 --final t.pbm");
    ASSERT_EQ(r.status, 0) << type << ": " << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> rows = Pbm("t.pbm");
    ASSERT_EQ(rows.size(), std::string(type) == "large" ? 160u : 65u);
    size_t black = 0;
    for (const std::string& row : rows) black += size_t(std::count(row.begin(), row.end(), '#'));
    EXPECT_GT(black, 100u) << type << ": the game draws its title";
  }
  EXPECT_EQ(Run("--help").status, 0);
}

}  // namespace
