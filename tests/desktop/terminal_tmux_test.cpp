// The terminal host in a real terminal: tmux runs the test host, keys go in with send-keys, the
// picture comes out with capture-pane. The terminal's modes must be as before after every way
// out, and a recording made here must replay headless to the same picture.
#include <gtest/gtest.h>

#if LEAPWICK_TERMINAL_HOST

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/common/settings_database.h"
#include "host/config/host_config.h"
#include "host/script/script.h"
#include "host/session/handheld.h"
#include "host/session/session_log.h"
#include "host/terminal/held_rolls.h"
#include "platform/module.h"
#include "tests/support/child_process.h"
#include "tests/support/pbm_picture.h"

namespace {

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// A 160 x 160 picture, one bool a pixel, row by row.
using Picture = std::vector<bool>;

// The braille picture that the terminal host centres in a 100 x 50 pane, from a capture with its
// attributes (capture-pane -e): in reverse video a cell's dots are the white pixels. Empty when
// the picture is not all there.
Picture DecodeBraille(const std::string& capture, int left = 10, int top = 5) {
  static constexpr int kBit[4][2] = {{0, 3}, {1, 4}, {2, 5}, {6, 7}};
  Picture picture(160 * 160, false);
  std::istringstream lines(capture);
  std::string line;
  int cells = 0;
  for (int row = 0; std::getline(lines, line); ++row) {
    bool reverse = false;
    int column = 0;
    for (size_t at = 0; at < line.size();) {
      if (line[at] == '\x1b' && at + 1 < line.size() && line[at + 1] == '[') {
        const size_t end = line.find_first_of("ABCDEFGHJKSTfmsu", at + 2);
        if (end == std::string::npos) break;
        if (line[end] == 'm') {
          std::istringstream codes(line.substr(at + 2, end - at - 2));
          for (std::string code; std::getline(codes, code, ';');) {
            if (code.empty() || code == "0" || code == "27") reverse = false;
            if (code == "7") reverse = true;
          }
        }
        at = end + 1;
        continue;
      }
      const auto* c = reinterpret_cast<const unsigned char*>(line.data() + at);
      const size_t length = c[0] < 0x80 ? 1 : c[0] < 0xE0 ? 2 : c[0] < 0xF0 ? 3 : 4;
      at += length;
      const int x = column++ - left;  // ten blank columns on the left in a 100 x 50 terminal
      if (row < top || row >= top + 40 || x < 0 || x >= 80) continue;
      if (length != 3 || c[0] != 0xE2 || (c[1] & 0xFC) != 0xA0) return {};  // not braille
      ++cells;
      int pattern = ((c[1] & 3) << 6) | (c[2] & 0x3F);
      if (reverse) pattern ^= 0xFF;
      for (int dy = 0; dy < 4; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          if ((pattern >> kBit[dy][dx]) & 1)
            picture[(row - top) * 4 * 160 + dy * 160 + x * 2 + dx] = true;
        }
      }
    }
  }
  if (cells != 80 * 40) return {};
  return picture;
}

// The stand-in's first picture is up: its 8 x 8 square at (8, 8).
bool ShowsTheSquare(const Picture& picture) {
  if (picture.empty()) return false;
  for (int y = 8; y < 16; ++y) {
    for (int x = 8; x < 16; ++x) {
      if (!picture[y * 160 + x]) return false;
    }
  }
  return true;
}

// The picture without the square that blinks on a timer at the top right.
Picture Steady(Picture picture) {
  if (picture.empty()) return picture;
  for (int y = 2; y < 4; ++y) {
    for (int x = 156; x < 158; ++x) picture[y * 160 + x] = false;
  }
  return picture;
}

Picture ReadPbm(const std::string& bytes) {
  const std::optional<PbmPicture> pbm = ParsePbm(bytes);
  return pbm ? Picture(pbm->black.begin(), pbm->black.end()) : Picture{};
}

class TerminalHostTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    dir_ = ::testing::TempDir() + "leapwick_tmux_" + std::to_string(getpid());
    data_ = dir_;
    Shell("mkdir -p " + dir_);
    socket_ = "leapwick-test-" + std::to_string(getpid());
    NewSession();
    Type("stty -a > " + dir_ + "/before.txt");
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(dir_ + "/before.txt").empty(); }));
  }
  void TearDown() override {
    if (!socket_.empty()) Tmux("kill-server");
    // A program the hang-up ends stores its session on the way out: it is waited for, so that
    // it does not make the folder again once removed.
    WaitFor([&] { return SessionFree(); });
    if (mounted_) ::umount2(data_.c_str(), MNT_DETACH);
    Shell("rm -rf " + dir_);
  }

  // The data directory on a disk of its own, `kib` large, to be filled; false with the reason
  // when it cannot be made (mounting needs root).
  bool SmallDisk(int kib, std::string* why) {
    data_ = dir_ + "/data";
    Shell("mkdir -p " + data_);
    const std::string size = "size=" + std::to_string(kib) + "k";
    if (::mount("tmpfs", data_.c_str(), "tmpfs", 0, size.c_str()) != 0) {
      *why = std::string("cannot mount a small disk: ") + std::strerror(errno);
      data_ = dir_;
      return false;
    }
    mounted_ = true;
    return true;
  }
  void FillTheDisk() {
    // Whole blocks first, then what is left of the last one.
    Shell("dd if=/dev/zero of=" + data_ + "/filler bs=4k 2>/dev/null; dd if=/dev/zero of=" + data_ +
          "/filler2 bs=64 2>/dev/null");
  }
  void FreeTheDisk() { Shell("rm -f " + data_ + "/filler " + data_ + "/filler2"); }

  // The terminal the program plays in, named by its pane's id: with a second session on the
  // server, tmux looks a bare name like "t" up among the newest session's windows first.
  void NewSession() {
    pane_ = Tmux("new-session -d -s t -x 100 -y 50 -P -F '#{pane_id}' sh");
    while (!pane_.empty() && pane_.back() == '\n') pane_.pop_back();
  }
  std::string Tmux(const std::string& arguments) {
    return Shell("tmux -L " + socket_ + " " + arguments + " 2>&1");
  }
  void Keys(const std::string& keys) { Tmux("send-keys -t " + pane_ + " " + keys); }
  void Type(const std::string& line) {
    std::string quoted;
    for (char c : line) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    Tmux("send-keys -t " + pane_ + " -l '" + quoted + "'");
    Keys("Enter");
  }
  std::string Capture() { return Tmux("capture-pane -e -p -t " + pane_); }
  // The pane made `columns` x `rows` exactly, a row more for tmux's status line where it has one.
  void PaneSize(int columns, int rows) {
    for (int extra = 0; extra < 2; ++extra) {
      Tmux("resize-window -t " + pane_ + " -x " + std::to_string(columns) + " -y " +
           std::to_string(rows + extra));
      if (std::atoi(Tmux("display -p -t " + pane_ + " '#{pane_height}'").c_str()) >= rows) break;
    }
    // tmux tells the pane's terminal its size in its own time: a program started before that
    // lays out for the size before (under load, a case after a 100 x 50 one drew for 100).
    const std::string size = Tmux("display -p -t " + pane_ + " '#{pane_height} #{pane_width}'");
    std::string tty = Tmux("display -p -t " + pane_ + " '#{pane_tty}'");
    while (!tty.empty() && tty.back() == '\n') tty.pop_back();
    ASSERT_TRUE(WaitFor([&] { return Shell("stty -F " + tty + " size") == size; })) << size;
  }

  // Starts the test host in the terminal as one job with what follows it: its exit status lands
  // in status.txt, the terminal's modes after it in after.txt.
  // `ready` says when the host's picture is up.
  void Start(const std::string& arguments = "",
             const std::function<bool(const Picture&)>& ready = ShowsTheSquare,
             const std::string& program = LEAPWICK_TESTHOST) {
    std::ofstream script(dir_ + "/run.sh");
    // No core files from the signals that dump one.
    script << "ulimit -c 0\n"
           << "sh -c 'echo $$ > " << dir_ << "/pid.txt; XDG_CONFIG_HOME=" << dir_ << " exec "
           << program << " --host terminal --mute --data-dir " << data_ << " " << arguments << "'\n"
           << "echo $? > " << dir_ << "/status.txt\n"
           << "stty -a > " << dir_ << "/after.txt\n";
    script.close();
    Type("sh " + dir_ + "/run.sh");
    ASSERT_TRUE(WaitFor([&] { return ready(DecodeBraille(Capture())); })) << Capture();
  }
  void ExpectEndedWith(int status) {
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(dir_ + "/after.txt").empty(); })) << Capture();
    EXPECT_EQ(std::atoi(ReadFile(dir_ + "/status.txt").c_str()), status);
    EXPECT_EQ(ReadFile(dir_ + "/after.txt"), ReadFile(dir_ + "/before.txt"));
    // The main screen back, the cursor shown, no mouse reports.
    EXPECT_EQ(
        Tmux("display -p -t " + pane_ + " '#{alternate_on} #{cursor_flag} #{mouse_any_flag}'"),
        "0 1 0\n");
  }
  int Pid() { return std::atoi(ReadFile(dir_ + "/pid.txt").c_str()); }
  // For the next Start: the last run's ending forgotten.
  void Again() { Shell("rm -f " + dir_ + "/after.txt " + dir_ + "/status.txt"); }
  // The stand-in's square two rolls on from where it starts.
  static bool RolledTwice(const Picture& p) {
    return !p.empty() && p[8 * 160 + 16] && !p[8 * 160 + 15];
  }
  // No program holds the session: the lock it takes is free (its store is done by then), or
  // none was ever taken.
  bool SessionFree() {
    const int fd = ::open((data_ + "/session.lws.lock").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
  }

  std::string dir_;
  std::string data_;  // the data directory the program is given
  bool mounted_ = false;
  std::string socket_;
  std::string pane_;
};

// The ticks of the recorded rolls down, in order.
std::vector<int64_t> DownTicks(const std::string& script) {
  std::vector<int64_t> ticks;
  std::istringstream lines(script);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    int64_t tick = 0;
    std::string event;
    if (words >> tick >> event && event == "down") ticks.push_back(tick);
  }
  return ticks;
}

// A walk as the window walks: a roll every 5 ticks (give or take a few for the moment a busy
// host woke) from the first to the last, with no stall between, lasting `ms` (within `slackMs`).
void ExpectSteadyWalk(const std::vector<int64_t>& ticks, int64_t ms, int64_t slackMs,
                      const std::string& script) {
  ASSERT_GE(ticks.size(), 2u) << script;
  for (size_t i = 1; i < ticks.size(); ++i) {
    EXPECT_GE(ticks[i] - ticks[i - 1], 3) << "roll " << i << "\n" << script;
    EXPECT_LE(ticks[i] - ticks[i - 1], 8) << "roll " << i << "\n" << script;
  }
  const int64_t span = ticks.back() - ticks.front();
  EXPECT_NEAR(double(span), double(ms) / 10, double(slackMs) / 10) << script;
  EXPECT_NEAR(double(ticks.size() - 1), double(span) / 5, 3.0) << script;
}

using Clock = std::chrono::steady_clock;

TEST_F(TerminalHostTmux, AHeldKeyWalksWithoutTheAutorepeatStallAndStopsWithItsRepeats) {
  // tmux has no progressive keyboard protocol: a held key is what any legacy terminal sends, a
  // press, a short autorepeat delay of nothing, then repeats every 33 ms.
  for (const bool leap : {false, true}) {
    SCOPED_TRACE(leap ? "a leap after a second" : "held");
    Start("--record " + dir_ + "/recorded.txt");
    const Clock::time_point press = Clock::now();
    Keys("Right");
    Clock::time_point last = press;
    for (auto at = press + std::chrono::milliseconds(200);
         at < press + std::chrono::milliseconds(1000); at += std::chrono::milliseconds(33)) {
      std::this_thread::sleep_until(at);
      Keys("Right");
      last = Clock::now();
    }
    if (leap) {
      Keys("Space");
      last = Clock::now();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(leap ? 2400 : 400));
    Keys("C-q");
    ExpectEndedWith(0);
    const std::string script = ReadFile(dir_ + "/recorded.txt");
    // The walk lasts as long as the key was held: it ends within a roll or two after the last
    // repeat, not an autorepeat delay later; after a leap it goes on through the leap.
    const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(last - press).count();
    ExpectSteadyWalk(DownTicks(script), held + (leap ? HeldRolls::kLeapCarryMs - 40 : 60), 90,
                     script);
    if (leap) {
      EXPECT_NE(script.find(" key space\n"), std::string::npos) << script;
    }
    Shell("rm -f " + dir_ + "/recorded.txt " + dir_ + "/status.txt " + dir_ + "/after.txt");
  }
}

TEST_F(TerminalHostTmux, WithTheKeyboardProtocolAKeyWalksFromPressToRelease) {
  // The output as the terminal got it, to see the protocol's mode pushed and popped.
  Tmux("pipe-pane -o -t " + pane_ + " 'cat >> " + dir_ + "/output.bin'");
  Start("--record " + dir_ + "/recorded.txt");
  // The terminal's answer to the host's query (flags 3: event types reported), a press of
  // Right, no repeats at all for 1.2 s (autorepeat off), and its release.
  Tmux("send-keys -t " + pane_ + " -H 1b 5b 3f 33 75");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Tmux("send-keys -t " + pane_ + " -H 1b 5b 43");
  const Clock::time_point press = Clock::now();  // the key is in the terminal by now
  std::this_thread::sleep_until(press + std::chrono::milliseconds(1200));
  const Clock::time_point release = Clock::now();
  Tmux("send-keys -t " + pane_ + " -H 1b 5b 31 3b 31 3a 33 43");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Keys("C-q");
  ExpectEndedWith(0);
  const std::string script = ReadFile(dir_ + "/recorded.txt");
  const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(release - press).count();
  ExpectSteadyWalk(DownTicks(script), held - 25, 60, script);

  // Pushed on the alternate screen, popped before leaving it, as often as pushed.
  const std::string output = ReadFile(dir_ + "/output.bin");
  EXPECT_NE(output.find("\x1b[?1049h\x1b[>15u"), std::string::npos);
  EXPECT_NE(output.find("\x1b[<u\x1b[?1049l"), std::string::npos);
  EXPECT_EQ(Count(output, "\x1b[>15u"), Count(output, "\x1b[<u"));
}

TEST_F(TerminalHostTmux, PlaysRecordsSuspendsAndQuitsWithTheTerminalAsBefore) {
  Tmux("pipe-pane -o -t " + pane_ + " 'cat >> " + dir_ + "/output.bin'");
  Start("--record " + dir_ + "/recorded.txt");
  // The stand-in's 8 x 8 square at (8, 8) is four black braille cells wide, two high: four blank
  // cells in reverse video.
  EXPECT_NE(Capture().find("\x1b[7m\u2800\u2800\u2800\u2800\x1b["), std::string::npos) << Capture();
  Keys("Right Right Right Enter t");
  // The click box at the bottom right and the 't' line show the input arrived.
  ASSERT_TRUE(WaitFor([&] {
    const Picture p = DecodeBraille(Capture());
    return !p.empty() && p[152 * 160 + 152] && p[21 * 160 + 't'] && p[8 * 160 + 20];
  })) << Capture();
  const Picture shown = DecodeBraille(Capture());

  // Ctrl-Z hands the terminal back as it was; fg brings the picture back.
  Keys("C-z");
  ASSERT_TRUE(WaitFor([&] { return DecodeBraille(Capture()).empty(); })) << Capture();
  Type("stty -a > " + dir_ + "/suspended.txt");
  ASSERT_TRUE(WaitFor([&] { return !ReadFile(dir_ + "/suspended.txt").empty(); }));
  EXPECT_EQ(ReadFile(dir_ + "/suspended.txt"), ReadFile(dir_ + "/before.txt"));
  Type("fg");
  ASSERT_TRUE(WaitFor([&] { return DecodeBraille(Capture()) == shown; }, 5000)) << Capture();

  Keys("C-q");
  ExpectEndedWith(0);
  // The keyboard protocol's mode, pushed again after the suspension, was popped each time.
  const std::string output = ReadFile(dir_ + "/output.bin");
  EXPECT_GE(Count(output, "\x1b[>15u"), 2u);
  EXPECT_EQ(Count(output, "\x1b[>15u"), Count(output, "\x1b[<u"));

  // The recording replays headless to the same picture, but for the square that blinks on a
  // timer at the top right.
  const std::string final = dir_ + "/final.pbm";
  Shell(std::string(LEAPWICK_TESTHOST) + " --host headless --script " + dir_ +
        "/recorded.txt --final " + final);
  const Picture replayed = ReadPbm(ReadFile(final));
  ASSERT_EQ(replayed.size(), shown.size()) << ReadFile(dir_ + "/recorded.txt");
  EXPECT_TRUE(Steady(shown) == Steady(replayed)) << ReadFile(dir_ + "/recorded.txt");
}

TEST_F(TerminalHostTmux, QuitSleepsTheHandheldTheSlotKeysSaveAndLoadAndCtrlRGoesBack) {
  Start();
  // Down and Up roll once a press (Right and Left walk on in a terminal without releases).
  Keys("Down Down Down Enter t");
  ASSERT_TRUE(WaitFor([&] {
    const Picture p = DecodeBraille(Capture());
    return !p.empty() && p[152 * 160 + 152] && p[21 * 160 + 't'] && p[8 * 160 + 20] &&
           !p[8 * 160 + 19];
  })) << Capture();
  const Picture shown = Steady(DecodeBraille(Capture()));
  Keys("C-q");
  ExpectEndedWith(0);

  // It wakes where it was, and its timer was running: it waits for a key, which only lets it
  // go on.
  const Picture woken = shown;
  Shell("rm -f " + dir_ + "/after.txt " + dir_ + "/status.txt");
  Start("", [&](const Picture& p) { return Steady(p) == woken; });
  ASSERT_TRUE(WaitFor([&] { return Capture().find("press a key to go on") != std::string::npos; }))
      << Capture();

  Keys("F5");
  ASSERT_TRUE(WaitFor([&] { return Capture().find("saved in slot 1") != std::string::npos; }))
      << Capture();
  Keys("Up Up Up");
  ASSERT_TRUE(WaitFor([&] {
    const Picture p = DecodeBraille(Capture());
    return !p.empty() && p[8 * 160 + 12] && !p[8 * 160 + 20];
  })) << Capture();
  Keys("F9");
  ASSERT_TRUE(WaitFor([&] { return Steady(DecodeBraille(Capture())) == woken; })) << Capture();

  // A second of play back: well after the load, before the steps that follow it.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  Keys("Down");
  ASSERT_TRUE(WaitFor([&] {
    const Picture p = DecodeBraille(Capture());
    return !p.empty() && Steady(p) != woken;
  })) << Capture();
  Keys("C-r");
  ASSERT_TRUE(WaitFor([&] { return Steady(DecodeBraille(Capture())) == woken; })) << Capture();
  Keys("C-q");
  ExpectEndedWith(0);
}

TEST_F(TerminalHostTmux, CtrlRRepeatsStepBackFourTimesASecondAtMost) {
  // A held Ctrl-R is the terminal's repeats, many a second: a burst of them is one step, and
  // the rewind ends when they stop.
  Start("--record " + dir_ + "/recorded.txt");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  Keys("C-r C-r C-r C-r C-r");
  ASSERT_TRUE(WaitFor([&] { return Capture().find("back 1 s") != std::string::npos; }))
      << Capture();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Keys("C-q");
  ExpectEndedWith(0);
  EXPECT_EQ(Count(ReadFile(dir_ + "/recorded.txt"), " rewind "), 1u)
      << ReadFile(dir_ + "/recorded.txt");
}

TEST_F(TerminalHostTmux, KeyFileRebindsAndF1ShowsTheControlsUntilAKey) {
  Shell("mkdir -p " + dir_ + "/leapwick");
  std::ofstream(dir_ + "/leapwick/keys.conf") << "[terminal]\nj = roll-down\nRight = none\n"
                                                 "F2 = controls\n";
  Start("--record " + dir_ + "/recorded.txt");
  Keys("F1");
  ASSERT_TRUE(WaitFor([&] { return Capture().find("Leapwick's controls") != std::string::npos; }))
      << Capture();
  const std::string controls = Capture();
  EXPECT_NE(controls.find("Down, Wheel Down, j: roll down"), std::string::npos) << controls;
  EXPECT_TRUE(DecodeBraille(controls).empty()) << controls;
  // The key that ends the controls reaches nothing else.
  Keys("Enter");
  ASSERT_TRUE(WaitFor([&] { return ShowsTheSquare(DecodeBraille(Capture())); })) << Capture();
  Keys("F2");
  ASSERT_TRUE(WaitFor([&] { return Capture().find("Leapwick's controls") != std::string::npos; }))
      << Capture();
  Keys("Escape");
  ASSERT_TRUE(WaitFor([&] { return ShowsTheSquare(DecodeBraille(Capture())); })) << Capture();
  Keys("Right j C-o");
  ASSERT_TRUE(WaitFor([&] {
    return ReadFile(dir_ + "/recorded.txt").find(" home\n") != std::string::npos;
  })) << ReadFile(dir_ + "/recorded.txt");
  Keys("C-Down C-Down C-Up");  // the volume: said under the picture, kept when the terminal quits
  ASSERT_TRUE(WaitFor([&] { return Capture().find("volume 90 %") != std::string::npos; }))
      << Capture();
  Keys("C-c");
  ExpectEndedWith(0);
  EXPECT_NE(ReadFile(dir_ + "/leapwick/settings.conf").find("\nvolume = 90\n"), std::string::npos)
      << ReadFile(dir_ + "/leapwick/settings.conf");
  std::string events;
  std::istringstream lines(ReadFile(dir_ + "/recorded.txt"));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] >= '0' && line[0] <= '9') events += line.substr(line.find(' '));
  }
  EXPECT_EQ(events, " down home") << ReadFile(dir_ + "/recorded.txt");
}

TEST_F(TerminalHostTmux, TooSmallTerminalSaysWhatItNeedsAndAResizeRedraws) {
  Tmux("resize-window -t " + pane_ + " -x 60 -y 20");
  Type("XDG_CONFIG_HOME=" + dir_ + " exec " + LEAPWICK_TESTHOST +
       " --host terminal --mute --data-dir " + dir_);
  ASSERT_TRUE(WaitFor([&] { return Capture().find("at least 80 x 40") != std::string::npos; }))
      << Capture();
  EXPECT_NE(Capture().find("this one is 60 x 20"), std::string::npos) << Capture();
  Tmux("resize-window -t " + pane_ + " -x 100 -y 50");
  ASSERT_TRUE(WaitFor([&] { return ShowsTheSquare(DecodeBraille(Capture())); })) << Capture();
}

// A race in a terminal wide enough for two screens: the ghost's to the right of the player's, in
// grey; in a narrower one only the player's, and a note says what the ghost needs.
TEST_F(TerminalHostTmux, ARaceDrawsTheGhostBesideThePlayersWhereBothFit) {
  Tmux("resize-window -t " + pane_ + " -x 170 -y 50");
  const int left = (170 - 162) / 2;
  Picture player;
  Picture ghost;
  Start(
      "--race fastest",
      [&](const Picture&) {
        const std::string shown = Capture();
        player = DecodeBraille(shown, left);
        ghost = DecodeBraille(shown, left + 82);
        return !player.empty() && !ghost.empty();
      },
      LEAPWICK_PROGRAM);
  EXPECT_NE(player, ghost);  // the title, and the ghost's picture at its run's start
  EXPECT_NE(Capture().find("38;5;244"), std::string::npos) << Capture();
  // Narrowed (to the size the terminal's modes were taken at), the player's screen alone.
  Tmux("resize-window -t " + pane_ + " -x 100 -y 50");
  ASSERT_TRUE(WaitFor([&] {
    return Capture().find("the ghost needs 162 columns; the race's notes still come") !=
           std::string::npos;
  })) << Capture();
  EXPECT_FALSE(DecodeBraille(Capture()).empty()) << Capture();
  EXPECT_EQ(Capture().find("38;5;244"), std::string::npos) << Capture();
  Keys("C-q");
  ExpectEndedWith(0);
}

// At the smallest size there is no row beside the picture: the note goes over its last row, and
// the picture comes back under it when the note is over.
TEST_F(TerminalHostTmux, ANoteIsSeenInATerminalJustLargeEnough) {
  Tmux("resize-window -t " + pane_ + " -x 80 -y 41");  // tmux's status line takes one row
  Start("", [&](const Picture&) { return ShowsTheSquare(DecodeBraille(Capture(), 0, 0)); });
  Keys("F5");
  ASSERT_TRUE(WaitFor([&] { return Capture().find("saved in slot 1") != std::string::npos; }))
      << Capture();
  ASSERT_TRUE(WaitFor([&] { return Capture().find("saved in slot 1") == std::string::npos; }))
      << Capture();
  EXPECT_TRUE(ShowsTheSquare(DecodeBraille(Capture(), 0, 0))) << Capture();
  Tmux("resize-window -t " + pane_ +
       " -x 100 -y 50");  // the size the terminal's modes were taken at
  Keys("C-q");
  ExpectEndedWith(0);
}

// Where the note has no row of its own it goes where it hides no play: on the large display over
// the banner's rows (the last three), hiding the banner's 47 cells whole; on the small one over
// the top row. Nothing else of the picture changes.
TEST_F(TerminalHostTmux, ANoteOverThePictureHidesOnlyTheBannerOrTheTopRow) {
  struct Case {
    int columns, rows;
    const char* device;
    int firstRow, lastRow;  // the rows the note may change, 0-based
  };
  const Case cases[] = {{80, 40, "large", 37, 39}, {66, 17, "small", 0, 0}};
  auto lines = [&] {
    std::vector<std::string> rows;
    std::istringstream text(Tmux("capture-pane -p -t " + pane_));
    for (std::string line; std::getline(text, line);) rows.push_back(line);
    return rows;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    PaneSize(c.columns, c.rows);
    Start(std::string("--device ") + c.device, [&](const Picture&) {
      return Count(Capture(), "\xe2\xa0\x80") > 100;  // braille cells: the picture
    });
    // The picture whole and still (the stand-in's stands until a key).
    std::vector<std::string> before = lines();
    ASSERT_TRUE(WaitFor([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const std::vector<std::string> again = lines();
      const bool still = again == before;
      before = again;
      return still;
    }));
    Keys("F5");
    ASSERT_TRUE(WaitFor([&] { return Capture().find("saved in slot 1") != std::string::npos; }))
        << Capture();
    const std::vector<std::string> during = lines();
    ASSERT_EQ(during.size(), before.size());
    ASSERT_EQ(int(before.size()), c.rows) << Capture();
    for (int row = 0; row < c.rows; ++row) {
      const bool band = row >= c.firstRow && row <= c.lastRow;
      if (!band) {
        EXPECT_EQ(during[size_t(row)], before[size_t(row)]) << "row " << row;
      }
      // Over the banner each row keeps at most the cells beside the banner's 47.
      if (band && c.lastRow > c.firstRow) {
        EXPECT_LE(Count(during[size_t(row)], "\xe2"), size_t(c.columns - 47))
            << during[size_t(row)];
      }
    }
    EXPECT_NE(during[size_t((c.firstRow + c.lastRow) / 2)].find("saved in slot 1"),
              std::string::npos);
    Tmux("resize-window -t " + pane_ + " -x 100 -y 50");  // the size the modes were taken at
    std::string tty = Tmux("display -p -t " + pane_ + " '#{pane_tty}'");
    while (!tty.empty() && tty.back() == '\n') tty.pop_back();
    ASSERT_TRUE(WaitFor([&] { return Shell("stty -F " + tty + " size") == "50 100\n"; }));
    Keys("C-q");
    ExpectEndedWith(0);
    Again();
  }
}

// A closed terminal sends SIGHUP twice (the kernel and the shell): one request, and the session
// is stored on the way out.
TEST_F(TerminalHostTmux, AHangUpSentTwiceStillStoresTheSession) {
  Start();
  Keys("Down Down");
  ASSERT_TRUE(WaitFor([&] {
    const Picture p = DecodeBraille(Capture());
    return !p.empty() && p[8 * 160 + 16] && !p[8 * 160 + 15];
  })) << Capture();
  const Picture shown = Steady(DecodeBraille(Capture()));
  kill(Pid(), SIGHUP);
  kill(Pid(), SIGHUP);
  ExpectEndedWith(128 + SIGHUP);
  Shell("rm -f " + dir_ + "/after.txt " + dir_ + "/status.txt");
  Start("", [&](const Picture& p) { return Steady(p) == shown; });
  Keys("C-q");
  ExpectEndedWith(0);
}

// The session of the whole game played again and again, music on, as a file: for `seconds` of
// real time at least, so that its wake takes about as long in any build.
bool WriteLongSession(const std::string& path, double seconds, SessionLog* log) {
  Script game;
  std::string error;
  if (!LoadScript(std::string(LEAPWICK_SOURCE_DIR) + "/tests/playthroughs/whole_game.txt", &game,
                  &error))
    return false;
  HandheldSetup setup;
  setup.module = &RimModuleHeader;
  Handheld handheld(setup);
  if (!handheld.PowerOn(device::DeviceType::Large, {{kOptionsDatabase, kMusicRecord, {1}}}, &error))
    return false;
  constexpr int64_t kGameTicks = 13'500;  // the whole game and its end message
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (int64_t start = 0; std::chrono::steady_clock::now() < until; start += kGameTicks) {
    for (const ScriptEvent& e : game.events) {
      if (Script::IsInput(e.kind)) handheld.Post(start + e.tick, Script::ToInput(e));
    }
    handheld.RunUntilTick(start + kGameTicks);
  }
  *log = handheld.Log();
  log->picture = handheld.Device().ReadDisplay();
  handheld.PowerOff();
  return WriteSessionFile(path, *log, &error);
}

// A wake of a long session replays between the terminal's events: it says how far it is, a quit
// meanwhile ends the program at once and leaves the stored session as it was, and the next start
// wakes it whole.
TEST_F(TerminalHostTmux, ALongWakeSaysHowFarItIsAndAQuitMeanwhileEndsItAtOnce) {
  const std::string path = data_ + "/session.lws";
  SessionLog log;
  ASSERT_TRUE(WriteLongSession(path, 3, &log));
  const std::string stored = ReadFile(path);
  Start(
      "", [&](const Picture&) { return Capture().find("waking: ") != std::string::npos; },
      LEAPWICK_PROGRAM);
  const auto asked = std::chrono::steady_clock::now();
  Keys("C-q");
  ASSERT_TRUE(WaitFor([&] { return !ReadFile(dir_ + "/after.txt").empty(); })) << Capture();
  // Seconds of replay were left (a wake that held the terminal would take them all).
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(1500));
  ExpectEndedWith(0);
  EXPECT_EQ(ReadFile(path), stored) << "nothing to store: the log was stored already";

  Again();
  Start(
      "", [&](const Picture&) { return Capture().find("waking: ") != std::string::npos; },
      LEAPWICK_PROGRAM);
  ASSERT_TRUE(WaitFor([&] { return Capture().find("waking: ") == std::string::npos; }, 120000))
      << Capture();
  EXPECT_FALSE(DecodeBraille(Capture()).empty()) << Capture();
  Keys("C-q");
  ExpectEndedWith(0);
  SessionLog woken;
  std::string why;
  ASSERT_EQ(ReadSessionFile(path, &woken, &why), SessionRead::Read) << why;
  EXPECT_EQ(woken.inputs, log.inputs);
  EXPECT_GE(woken.tick, log.tick);
}

// A store that fails (the disk is full) is tried again at the next keep and at quit; a quit that
// cannot store says so once the terminal is back, with status 1, and leaves the old session.
TEST_F(TerminalHostTmux, AFailedStoreIsTriedAgainAndAQuitThatCannotStoreSaysSo) {
  std::string why;
  if (::geteuid() != 0) GTEST_SKIP() << "a small disk of its own needs root to mount";
  if (!SmallDisk(256, &why)) GTEST_SKIP() << why;
  Start();
  ASSERT_TRUE(WaitFor([&] { return !ReadFile(data_ + "/session.lws").empty(); }));
  Keys("Down F5");
  ASSERT_TRUE(WaitFor([&] { return Capture().find("saved in slot 1") != std::string::npos; }))
      << Capture();
  FillTheDisk();
  // A keep appends a little, which may still fit in the file's last block; after a load the
  // session is another log, written whole, and the disk has no room for it.
  Keys("F9");
  ASSERT_TRUE(WaitFor([&] {
    return Capture().find("cannot store the session") != std::string::npos;
  })) << Capture();
  FreeTheDisk();
  Keys("Down");
  ASSERT_TRUE(WaitFor([&] {
    return Capture().find("the session is kept again") != std::string::npos;
  })) << Capture();
  ASSERT_TRUE(WaitFor([&] { return RolledTwice(DecodeBraille(Capture())); })) << Capture();
  const Picture shown = Steady(DecodeBraille(Capture()));
  Keys("C-q");
  ExpectEndedWith(0);

  // Woken where the quit left it; then a quit on a full disk.
  Again();
  Start("", [&](const Picture& p) { return Steady(p) == shown; });
  const std::string kept = ReadFile(data_ + "/session.lws");
  FillTheDisk();
  Keys("C-q");
  ExpectEndedWith(1);
  const std::string said = Tmux("capture-pane -J -p -t " + pane_);
  EXPECT_NE(said.find("leapwick: " + data_ + "/session.lws: cannot store the session: "),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("No space left on device"), std::string::npos) << said;
  // What was kept stays; a keep since may only have added to it.
  EXPECT_EQ(ReadFile(data_ + "/session.lws").compare(0, kept.size(), kept), 0);
}

// One handheld has one state: a second program on the same data directory says so in one line,
// plays a fresh handheld and stores nothing, even when it quits last.
TEST_F(TerminalHostTmux, ASecondProgramOnTheSameDataPlaysAFreshHandheldThatIsNotKept) {
  Start();
  Keys("Down Down");
  ASSERT_TRUE(WaitFor([&] { return RolledTwice(DecodeBraille(Capture())); })) << Capture();
  const Picture shown = Steady(DecodeBraille(Capture()));

  std::string other = Tmux("new-session -d -s u -x 100 -y 50 -P -F '#{pane_id}' sh");
  while (!other.empty() && other.back() == '\n') other.pop_back();
  auto second = [&] { return DecodeBraille(Tmux("capture-pane -e -p -t " + other)); };
  Tmux("send-keys -t " + other + " -l 'XDG_CONFIG_HOME=" + dir_ + " " + LEAPWICK_TESTHOST +
       " --host terminal --mute --data-dir " + data_ + " 2> " + dir_ + "/second.txt; echo $? > " +
       dir_ + "/second_status.txt'");
  Tmux("send-keys -t " + other + " Enter");
  ASSERT_TRUE(WaitFor([&] { return ShowsTheSquare(second()); }))
      << Tmux("capture-pane -p -t " + other);
  Tmux("send-keys -t " + other + " Down");
  ASSERT_TRUE(WaitFor([&] {
    const Picture p = second();
    return !p.empty() && p[8 * 160 + 12] && !p[8 * 160 + 11] && !p[8 * 160 + 20];
  })) << Tmux("capture-pane -p -t " + other);

  Keys("C-q");
  ExpectEndedWith(0);
  const std::string kept = ReadFile(data_ + "/session.lws");
  Tmux("send-keys -t " + other + " Down Down Down C-q");
  ASSERT_TRUE(WaitFor([&] { return !ReadFile(dir_ + "/second_status.txt").empty(); }));
  EXPECT_EQ(ReadFile(dir_ + "/second_status.txt"), "0\n");
  const std::string said = ReadFile(dir_ + "/second.txt");
  EXPECT_EQ(Count(said, "\n"), 1u) << said;
  EXPECT_NE(said.find("is in use by another Leapwick; this one plays a fresh handheld"),
            std::string::npos)
      << said;
  EXPECT_EQ(ReadFile(data_ + "/session.lws"), kept);

  Again();
  Start("", [&](const Picture& p) { return Steady(p) == shown; });
  Keys("C-q");
  ExpectEndedWith(0);
}

// Suspended with Ctrl-Z, then its terminal closed: the program is woken by the hang-up and
// stores the session as it was when suspended.
TEST_F(TerminalHostTmux, ClosingTheTerminalOfASuspendedProgramStoresTheSession) {
  Start();
  Keys("Down Down");
  ASSERT_TRUE(WaitFor([&] { return RolledTwice(DecodeBraille(Capture())); })) << Capture();
  const Picture shown = Steady(DecodeBraille(Capture()));
  Keys("C-z");
  ASSERT_TRUE(WaitFor([&] { return DecodeBraille(Capture()).empty(); })) << Capture();
  Tmux("kill-session -t " + pane_);
  ASSERT_TRUE(WaitFor([&] { return SessionFree(); }));

  NewSession();
  Again();
  Start("", [&](const Picture& p) { return Steady(p) == shown; });
  Keys("C-q");
  ExpectEndedWith(0);
}

TEST_F(TerminalHostTmux, EverySignalThatEndsItLeavesTheTerminalAsBefore) {
  // The quit signals end the run the orderly way; every other one whose default action ends the
  // process still ends it (the status the shell reports for a death by that signal is 128 + it).
  std::vector<int> signals = {SIGTERM, SIGINT,  SIGHUP,  SIGSEGV,   SIGABRT, SIGQUIT,
                              SIGTRAP, SIGSYS,  SIGXCPU, SIGXFSZ,   SIGUSR1, SIGUSR2,
                              SIGALRM, SIGPIPE, SIGPROF, SIGVTALRM, SIGIO,   SIGRTMIN + 3};
  for (const int signal : signals) {
    SCOPED_TRACE(strsignal(signal));
    Shell("rm -f " + dir_ + "/after.txt " + dir_ + "/status.txt");
    Start();
    kill(Pid(), signal);
    ExpectEndedWith(128 + signal);
  }
}

// F1 at each documented size shows every line of the controls: all at once where the rows
// allow, else in pages that Down turns, each line whole; in a terminal without key releases
// (tmux) fast forward is said to be on and off, as it is there.
TEST_F(TerminalHostTmux, TheControlsAreAllReadableAtEverySize) {
  struct Case {
    int columns, rows;
    const char* device;
    bool paged;
  };
  const Case cases[] = {{66, 17, "small", true}, {80, 40, "large", false}};
  std::vector<std::string> want;
  for (const std::string& line : ControlsText(KeyBindings::Defaults(), KeyPlace::Terminal)) {
    if (line.empty() || line == "Any key goes back to the game") continue;
    want.push_back(line.ends_with("4x while held")
                       ? line.substr(0, line.size() - 13) + "4x: on and off (no key releases here)"
                       : line);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
    PaneSize(c.columns, c.rows);
    Start(std::string("--device ") + c.device, [&](const Picture&) {
      return Capture().find("\xe2\xa0\x80") != std::string::npos;  // braille: the picture
    });
    Keys("F1");
    std::string seen;
    int pages = 0;
    for (;;) {
      std::string page;
      ASSERT_TRUE(WaitFor([&] {
        page = Tmux("capture-pane -p -t " + pane_);
        return page.find("Leapwick's controls") != std::string::npos ||
               page.find("Page " + std::to_string(pages + 1) + "/") != std::string::npos;
      })) << page;
      ++pages;
      seen += page;
      if (page.find("Page " + std::to_string(pages) + "/" + std::to_string(pages) + " ") !=
              std::string::npos ||
          page.find("Page ") == std::string::npos)
        break;
      ASSERT_LT(pages, 10) << page;
      Keys("Down");
    }
    for (const std::string& line : want) EXPECT_NE(seen.find(line), std::string::npos) << line;
    EXPECT_EQ(pages > 1, c.paged) << seen;
    // Past the last page (or with any key at once) the picture is back.
    Keys(c.paged ? "Down" : "x");
    ASSERT_TRUE(WaitFor([&] {
      return Capture().find("\xe2\xa0\x80") != std::string::npos &&
             Capture().find("Leapwick's controls") == std::string::npos;
    })) << Capture();
    Tmux("resize-window -t " + pane_ + " -x 100 -y 50");  // the size the modes were taken at
    // tmux tells the terminal's device its size a moment after it takes it.
    std::string tty = Tmux("display -p -t " + pane_ + " '#{pane_tty}'");
    while (!tty.empty() && tty.back() == '\n') tty.pop_back();
    ASSERT_TRUE(WaitFor([&] { return Shell("stty -F " + tty + " size") == "50 100\n"; }));
    Keys("C-q");
    ExpectEndedWith(0);
    Again();
  }
}

}  // namespace

#endif
