// The core in Debian's RetroArch on a display of Xvfb's, driven by xdotool's keys and RetroArch's
// network commands: its title is the session's picture at the same tick, a walk ends on the
// picture a replay of the stored session draws, and a state saved and loaded shows its picture
// again. Skipped where RetroArch, Xvfb or xdotool is not installed (.ci/run installs them); not
// built in the sanitisers' builds, whose core RetroArch cannot load.
#include <gtest/gtest.h>

#if defined(LEAPWICK_LIBRETRO_CORE) && !defined(LEAPWICK_SANITIZED)

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host/session/handheld.h"
#include "host/session/session.h"
#include "host/window/lcd_view.h"
#include "platform/durable_file.h"
#include "platform/module.h"
#include "tests/support/child_process.h"

namespace {

namespace fs = std::filesystem;

bool WaitFor(const std::function<bool()>& done, int timeoutMs = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// A PNG as RetroArch writes a screenshot (8-bit RGB or RGBA, not interlaced), as 0xRRGGBB.
struct Png {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
};
bool ReadPng(const fs::path& path, Png* png) {
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto u32 = [&](size_t at) {
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
  };
  if (bytes.size() < 33 || bytes.compare(1, 3, "PNG") != 0) return false;
  std::string data;
  uint32_t channels = 0;
  for (size_t at = 8; at + 12 <= bytes.size();) {
    const uint32_t length = u32(at);
    const std::string type = bytes.substr(at + 4, 4);
    if (at + 12 + length > bytes.size()) return false;
    if (type == "IHDR") {
      png->width = u32(at + 8);
      png->height = u32(at + 12);
      const uint8_t colour = uint8_t(bytes[at + 17]);
      if (bytes[at + 16] != 8 || bytes[at + 20] != 0 || (colour != 2 && colour != 6)) return false;
      channels = colour == 2 ? 3 : 4;
    } else if (type == "IDAT") {
      data += bytes.substr(at + 8, length);
    }
    at += 12 + length;
  }
  const size_t stride = size_t(png->width) * channels;
  std::vector<uint8_t> raw((stride + 1) * png->height);
  uLongf rawSize = raw.size();
  if (channels == 0 ||
      uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(data.data()), data.size()) !=
          Z_OK ||
      rawSize != raw.size())
    return false;
  std::vector<uint8_t> prior(stride, 0), row(stride);
  png->pixels.clear();
  for (uint32_t y = 0; y < png->height; ++y) {
    const uint8_t* in = &raw[y * (stride + 1)];
    for (size_t i = 0; i < stride; ++i) {
      const int a = i >= channels ? row[i - channels] : 0, b = prior[i],
                c = i >= channels ? prior[i - channels] : 0;
      int predicted = 0;
      switch (in[0]) {
        case 1:
          predicted = a;
          break;
        case 2:
          predicted = b;
          break;
        case 3:
          predicted = (a + b) / 2;
          break;
        case 4: {
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default:
          break;
      }
      row[i] = uint8_t(in[1 + i] + predicted);
    }
    for (uint32_t x = 0; x < png->width; ++x)
      png->pixels.push_back(uint32_t(row[x * channels]) << 16 |
                            uint32_t(row[x * channels + 1]) << 8 | row[x * channels + 2]);
    prior = row;
  }
  return true;
}

// The core's frame (RetroArch's screenshot of it, at 1x) against the LCD's picture.
std::string Differs(const Png& png, const device::DisplayImage& image) {
  if (png.width != uint32_t(image.width) || png.height != uint32_t(image.height))
    return "the screenshot is " + std::to_string(png.width) + "x" + std::to_string(png.height);
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      if (png.pixels[size_t(y) * png.width + size_t(x)] !=
          (image.Pixel(x, y) ? kLcdDark : kLcdPale))
        return "they differ first at " + std::to_string(x) + "," + std::to_string(y);
    }
  }
  return {};
}

class RetroArch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!Installed("retroarch") || !Installed("Xvfb") || !Installed("xdotool")) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    xvfb_ = Spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp"},
                  fds[1]);
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  static void TearDownTestSuite() {
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
    }
  }

  void SetUp() override {
    if (display_.empty()) GTEST_SKIP() << "RetroArch, Xvfb and xdotool are needed";
    setenv("DISPLAY", display_.c_str(), 1);
    dir_ = fs::path(::testing::TempDir()) / ("leapwick_retroarch_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    for (const char* sub : {"cores", "info", "saves", "states", "shots", "home"})
      fs::create_directories(dir_ / sub);
    // RetroArch knows a core's states from the info file beside the cores it lists.
    fs::copy_file(LEAPWICK_LIBRETRO_CORE, dir_ / "cores" / "leapwick_libretro.so");
    fs::copy_file(fs::path(LEAPWICK_BINARY_DIR) / "data" / "leapwick_libretro.info",
                  dir_ / "info" / "leapwick_libretro.info");
    port_ = 55400 + getpid() % 500;
    std::ofstream config(dir_ / "retroarch.cfg");
    auto at = [&](const char* sub) { return "\"" + (dir_ / sub).string() + "\"\n"; };
    config << "audio_driver = \"null\"\nvideo_driver = \"gl\"\nvideo_gpu_screenshot = \"false\"\n"
           << "video_vsync = \"false\"\naudio_sync = \"false\"\nmenu_driver = \"rgui\"\n"
           // With no vsync and no sound to wait for, RetroArch runs the core as fast as it can
           // (a thousand frames a second here, fewer on a loaded machine), so a key held 300 ms
           // walked for seconds of the handheld's time, now and then into the game's end: its
           // loop is held to the core's 60 frames a second instead.
           << "vrr_runloop_enable = \"true\"\n"
           << "pause_nonactive = \"false\"\nconfig_save_on_exit = \"false\"\n"
           << "quit_press_twice = \"false\"\nsavestate_file_compression = \"false\"\n"
           << "network_cmd_enable = \"true\"\nnetwork_cmd_port = \"" << port_ << "\"\n"
           << "libretro_directory = " << at("cores") << "libretro_info_path = " << at("info")
           << "savefile_directory = " << at("saves") << "savestate_directory = " << at("states")
           << "screenshot_directory = " << at("shots") << "log_verbosity = \"true\"\n";
    setenv("HOME", (dir_ / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ / "home").c_str(), 1);
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (HasFailure()) {
      std::ifstream log(dir_ / "retroarch.log");
      std::string line;
      while (std::getline(log, line))
        if (line.find("leapwick") != std::string::npos || line.find("State") != std::string::npos)
          std::printf("retroarch: %s\n", line.c_str());
    }
    fs::remove_all(dir_);
  }

  void Start(std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments = {"retroarch", "--config",
                                          (dir_ / "retroarch.cfg").string(), "-L",
                                          (dir_ / "cores" / "leapwick_libretro.so").string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    pid_ = Spawn(arguments, -1, (dir_ / "retroarch.log").string());
  }
  bool Exited() {
    int status = 0;
    if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;
    return pid_ < 0;
  }
  void Command(const std::string& text) {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port_));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(s, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  // A screenshot by the network command, taken as `name`; asked again while RetroArch's command
  // port is not up yet.
  Png Shot(const std::string& name) {
    fs::path taken;
    auto found = [&] {
      for (const auto& entry : fs::directory_iterator(dir_ / "shots")) taken = entry.path();
      return !taken.empty() && fs::file_size(taken) > 0;
    };
    for (int tries = 0; tries < 15 && !found(); ++tries) {
      Command("SCREENSHOT");
      WaitFor(found, 2000);
    }
    EXPECT_TRUE(found()) << name;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // written whole
    Png png;
    if (!taken.empty()) {
      fs::rename(taken, dir_ / name);
      EXPECT_TRUE(ReadPng(dir_ / name, &png)) << name;
    }
    // A second answer to a repeated ask is not the next screenshot.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (const auto& entry : fs::directory_iterator(dir_ / "shots")) fs::remove(entry.path());
    return png;
  }
  // Xvfb without a window manager gives the keyboard to the window under the pointer, and only
  // when the pointer comes into it: the pointer is taken out and back, and RetroArch's window
  // is given the focus outright too (a pointer already there, from the RetroArch before, moves
  // nowhere and gives it nothing).
  void Focus() {
    std::system("xdotool mousemove 0 0 mousemove 100 100");
    std::system(("timeout 10 xdotool search --sync --pid " + std::to_string(pid_) +
                 " windowfocus --sync %1 > /dev/null 2>&1")
                    .c_str());
  }
  // The game's pause let go, a run right, and paused again: the picture then.
  Png WalkOn() {
    Keys("Return", 150);
    Keys("Right", 300);
    Keys("Return", 150);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return Shot("later.png");
  }
  void Keys(const std::string& key, int holdMs) {
    std::system(("xdotool keydown " + key).c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    std::system(("xdotool keyup " + key).c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  static inline pid_t xvfb_ = -1;
  static inline std::string display_;
  fs::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

TEST_F(RetroArch, TheTitleIsTheSessionsPictureAtTheSameTick) {
  // Frame 120 at 60 frames a second ends at tick 200.
  Start({"--max-frames=120", "--max-frames-ss",
         "--max-frames-ss-path=" + (dir_ / "end.png").string()});
  ASSERT_TRUE(WaitFor(([&] { return Exited(); }), 60000));
  Png png;
  ASSERT_TRUE(ReadPng(dir_ / "end.png", &png));
  SessionSetup setup;
  setup.module = &RimModuleHeader;
  Session session;
  std::string error;
  ASSERT_TRUE(session.Prepare(setup, &error) && session.PowerOn(0, &error)) << error;
  session.RunToTick(200);
  EXPECT_EQ(Differs(png, session.Picture()), "");
}

TEST_F(RetroArch, AWalkEndsOnTheReplaysPictureAndASavedStateLoadsInThisRetroArchAndTheNext) {
  Start();
  ASSERT_TRUE(WaitFor([&] { return fs::exists(dir_ / "saves" / "leapwick" / "session.lws"); }));
  // RetroArch's loop answers: a screenshot taken, its window is up and its keys are read.
  Shot("title.png");
  Focus();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  // A click on the title for the menu, one on its first line for a game, then a run right
  // (RetroArch's keys for the RetroPad: the arrows, x for A).
  Keys("x", 150);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  Keys("x", 150);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Keys("Right", 300);
  // RetroArch takes no state command while it is paused itself: the game's own pause (Start, P;
  // Return is RetroArch's key for it) holds the picture still instead.
  Keys("Return", 150);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const Png saved = Shot("saved.png");
  Command("SAVE_STATE");
  ASSERT_TRUE(WaitFor([&] { return fs::exists(dir_ / "states" / "Leapwick.state"); }));
  // The walk goes on; on a loaded machine a key may fall between RetroArch's slow frames, so
  // the walk is tried again until the picture has moved.
  EXPECT_TRUE(WaitFor([&] { return WalkOn().pixels != saved.pixels; }, 60000));
  Command("LOAD_STATE");
  Png loaded;
  EXPECT_TRUE(WaitFor([&] { return (loaded = Shot("loaded.png")).pixels == saved.pixels; }));
  Command("QUIT");
  ASSERT_TRUE(WaitFor([&] { return Exited(); }));
  // The handheld slept at the picture shown: a replay of its history draws it at its tick.
  std::vector<uint8_t> bytes;
  std::string why;
  ASSERT_EQ(durable::ReadFile((dir_ / "saves" / "leapwick" / "session.lws").string(), 1 << 26,
                              &bytes, &why),
            durable::ReadResult::Read)
      << why;
  SessionLog log;
  ASSERT_TRUE(DecodeSession(bytes, &log, &why)) << why;
  EXPECT_GT(log.inputs.size(), 3u);
  HandheldSetup setup;
  setup.module = &RimModuleHeader;
  std::unique_ptr<device::Device> replayed = ReplaySession(log, setup, &why);
  ASSERT_NE(replayed, nullptr) << why;
  EXPECT_EQ(Differs(loaded, replayed->ReadDisplay()), "") << "at tick " << log.tick;

  // RetroArch opened again: the state saved in the other one loads to the same picture (its
  // history replayed: the handheld's memory there was another process's).
  Start();
  ASSERT_TRUE(WaitFor([&] { return fs::exists(dir_ / "saves" / "leapwick" / "session.lws"); }));
  Shot("woken.png");
  Focus();
  EXPECT_TRUE(WaitFor([&] { return WalkOn().pixels != saved.pixels; }, 60000));
  Command("LOAD_STATE");
  EXPECT_TRUE(WaitFor([&] { return Shot("reloaded.png").pixels == saved.pixels; }));
  Command("QUIT");
  EXPECT_TRUE(WaitFor([&] { return Exited(); }));
}

}  // namespace

#endif  // LEAPWICK_LIBRETRO_CORE
