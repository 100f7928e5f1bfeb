// The terminal host in kitty, as a player meets it: kitty on a display of Xvfb's, keys typed on
// the X keyboard with xdotool, so that kitty encodes them with the keyboard protocol flags the
// host asks for. One press of Enter is one click, and letters and shifted signs arrive once.
#include <gtest/gtest.h>

#if LEAPWICK_TERMINAL_HOST

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"

namespace {

bool WaitFor(const std::function<bool()>& done, int timeoutMs = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// The events of a recording, "TICK EVENT..." without the tick, in order.
std::vector<std::string> Events(const std::string& script) {
  std::vector<std::string> events;
  std::istringstream lines(script);
  for (std::string line; std::getline(lines, line);) {
    const size_t space = line.find(' ');
    if (!line.empty() && line[0] >= '0' && line[0] <= '9' && space != std::string::npos)
      events.push_back(line.substr(space + 1));
  }
  return events;
}

class TerminalHostKitty : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Installed("kitty") || !Installed("Xvfb") || !Installed("xdotool"))
      GTEST_SKIP() << "kitty, Xvfb and xdotool are needed";
    dir_ = ::testing::TempDir() + "leapwick_kitty_" + std::to_string(getpid());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    // Xvfb picks a free display and writes its number to fd 3.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    xvfb_ = Spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
                  pipeFds[1]);
    close(pipeFds[1]);
    std::string number;
    char c = 0;
    while (read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
    close(pipeFds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    display_ = ":" + number;
  }
  void TearDown() override {
    Stop(kitty_);
    Stop(xvfb_);
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // kitty with the game in it, its own configuration left out, the screen's text readable
  // through its remote control; returns when the title's picture is up.
  void StartKitty() {
    std::ofstream script(dir_ + "/run.sh");
    script << "XDG_CONFIG_HOME=" << dir_ << " " << LEAPWICK_PROGRAM
           << " --host terminal --mute --fresh --data-dir " << dir_ << "/data --record " << dir_
           << "/recorded.txt\necho $? > " << dir_ << "/status.txt\n";
    script.close();
    setenv("DISPLAY", display_.c_str(), 1);
    kitty_ =
        Spawn({"kitty", "--config", "NONE", "-o", "font_size=8", "-o", "initial_window_width=100c",
               "-o", "initial_window_height=50c", "-o", "allow_remote_control=yes", "--listen-on",
               "unix:" + dir_ + "/kitty.sock", "sh", dir_ + "/run.sh"});
    // A braille cell with dots: the host draws its picture.
    ASSERT_TRUE(WaitFor([&] { return ScreenText().find("\xe2\xa3\xbf") != std::string::npos; }))
        << ScreenText();
  }
  std::string ScreenText() {
    return Shell("DISPLAY=" + display_ + " kitty @ --to unix:" + dir_ +
                 "/kitty.sock get-text 2> /dev/null");
  }
  void Keys(const std::string& keys) {
    Shell("DISPLAY=" + display_ + " xdotool " + keys + " 2>&1");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  // Quits with Ctrl+Q and waits for the program to end; the recording it made.
  std::string Quit() {
    Keys("key ctrl+q");
    EXPECT_TRUE(WaitFor([&] { return !ReadFile(dir_ + "/status.txt").empty(); }));
    EXPECT_EQ(std::atoi(ReadFile(dir_ + "/status.txt").c_str()), 0);
    return ReadFile(dir_ + "/recorded.txt");
  }

  std::string dir_;
  std::string display_;
  pid_t xvfb_ = -1;
  pid_t kitty_ = -1;
};

TEST_F(TerminalHostKitty, OnePressOfEnterIsOneClickAndTypedKeysArriveOnce) {
  StartKitty();
  // Each press is let go before the next: kitty sends the release of each as well.
  Keys("key Return");
  Keys("key BackSpace");
  Keys("type p!A");
  Keys("key Down");
  const std::string script = Quit();
  const std::vector<std::string> want = {"click", "key bksp", "key p", "key !", "key A", "down"};
  EXPECT_EQ(Events(script), want) << script;
}

}  // namespace

#endif  // LEAPWICK_TERMINAL_HOST
