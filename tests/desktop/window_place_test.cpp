// The window's place under a window manager that draws decorations (openbox on a display of
// Xvfb's): over several starts it opens where it was left, and a place kept off the screen
// comes back whole onto it.
#include <gtest/gtest.h>

#if LEAPWICK_WINDOW_HOST

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/config/host_settings.h"
#include "host/session/session_options.h"
#include "host/window/window_host.h"
#include "tests/support/child_process.h"
#include "tests/support/stand_in_module.h"

namespace {

class WindowUnderAWindowManager : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!Installed("Xvfb") || !Installed("openbox")) return;
    // Xvfb picks a free display and writes its number to fd 3.
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return;
    xvfb_ = Spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                  pipeFds[1]);
    close(pipeFds[1]);
    std::string number;
    char c = 0;
    while (read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
    close(pipeFds[0]);
    if (number.empty()) return;
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    // A window mapped while openbox is still starting is never managed, and SDL waits for its
    // map for ever: the tests start once openbox runs the command it runs when it is ready.
    const std::string ready =
        ::testing::TempDir() + "leapwick_openbox_ready_" + std::to_string(getpid());
    std::filesystem::remove(ready);
    openbox_ = Spawn({"openbox", "--startup", "touch " + ready});
    const auto start = std::chrono::steady_clock::now();
    while (!std::filesystem::exists(ready) &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
      usleep(10000);
    std::filesystem::remove(ready);
  }
  static void TearDownTestSuite() {
    Stop(openbox_);
    Stop(xvfb_);
  }

  void SetUp() override {
    if (display_.empty()) GTEST_SKIP() << "Xvfb and openbox are needed";
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    dir_ = ::testing::TempDir() + "leapwick_place_" + std::to_string(getpid());
    std::filesystem::remove_all(dir_);
    setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
    options_.dataDir = dir_ + "/data";
    options_.mute = true;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  struct Seen {
    int32_t clientX = 0, clientY = 0;
    int32_t top = 0, left = 0, bottom = 0, right = 0;
    HostSettings stored;
  };

  // One start: opens the window, waits until the window manager has framed and placed it, and
  // quits, keeping the settings as a quit does.
  Seen OneStart() {
    Seen seen;
    Session session;
    AudioOutput audio;
    std::string error;
    Script replay;
    SessionSetup setup;
    EXPECT_TRUE(
        InteractiveSetup(options_, HostKind::Window, StandInModule(), &replay, &setup, &error))
        << error;
    EXPECT_TRUE(session.Prepare(setup, &error)) << error;
    {
      WindowHost host(options_, &session, &audio);
      EXPECT_TRUE(host.Open(&error)) << error;
      EXPECT_TRUE(session.PowerOn(int64_t(SDL_GetTicks64()), &error)) << error;
      const auto start = std::chrono::steady_clock::now();
      int32_t steady = 0;
      int32_t lastX = -1, lastY = -1;
      // Framed (the borders known) and the place no longer moving for a while.
      while (steady < 20 && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        host.Step(10);
        SDL_GetWindowBordersSize(host.Window(), &seen.top, &seen.left, &seen.bottom, &seen.right);
        SDL_GetWindowPosition(host.Window(), &seen.clientX, &seen.clientY);
        const bool same = seen.clientX == lastX && seen.clientY == lastY;
        steady = seen.top > 0 && same ? steady + 1 : 0;
        lastX = seen.clientX;
        lastY = seen.clientY;
      }
      EXPECT_GT(seen.top, 0) << "the window manager framed no window";
      EXPECT_TRUE(host.SaveSettings(&error)) << error;
    }
    SDL_Quit();
    EXPECT_TRUE(session.Finish(&error)) << error;
    std::vector<std::string> warnings;
    seen.stored = LoadHostSettings(dir_ + "/config/leapwick", &warnings);
    return seen;
  }

  void Keep(const std::string& text) {
    std::filesystem::create_directories(dir_ + "/config/leapwick");
    std::ofstream(dir_ + "/config/leapwick/settings.conf") << text;
  }

  static inline pid_t xvfb_ = -1;
  static inline pid_t openbox_ = -1;
  static inline std::string display_;
  std::string dir_;
  HostOptions options_;
};

TEST_F(WindowUnderAWindowManager, OpensWhereItWasLeftStartAfterStart) {
  options_.scale = 3;  // 480 x 480: room on the screen for the place kept
  Keep("window-x = 200\nwindow-y = 150\n");
  for (int start = 0; start < 4; ++start) {
    SCOPED_TRACE("start " + std::to_string(start + 1));
    const Seen seen = OneStart();
    // The frame's top left where it was kept, the client area inside the decorations.
    EXPECT_EQ(seen.clientX - seen.left, 200);
    EXPECT_EQ(seen.clientY - seen.top, 150);
    EXPECT_TRUE(seen.stored.hasPosition);
    EXPECT_EQ(seen.stored.windowX, 200);
    EXPECT_EQ(seen.stored.windowY, 150);
  }
}

TEST_F(WindowUnderAWindowManager, APlaceOffTheScreenComesBackWholeOntoIt) {
  options_.scale = 3;  // 480 x 480, with its frame
  for (const char* kept : {"window-x = 1200\nwindow-y = 700\n", "window-x = -3000\nwindow-y = 40\n",
                           "window-x = 5000\nwindow-y = 5000\n"}) {
    SCOPED_TRACE(kept);
    Keep(kept);
    const Seen seen = OneStart();
    EXPECT_GE(seen.clientX - seen.left, 0);
    EXPECT_GE(seen.clientY - seen.top, 0);
    EXPECT_LE(seen.clientX + 480 + seen.right, 1280);
    EXPECT_LE(seen.clientY + 480 + seen.bottom, 800);
  }
}

}  // namespace

#endif
