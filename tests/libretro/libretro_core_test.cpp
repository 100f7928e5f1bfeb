// The libretro core through its own C ABI, loaded as a frontend loads it: pictures equal to the
// session's at the same tick, states that put the handheld back exactly (in this run and in
// another), a handheld that sleeps and wakes in the save directory, bad states refused.
#include <dlfcn.h>
#include <gtest/gtest.h>

#ifdef LEAPWICK_LIBRETRO_CORE

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/libretro/libretro_abi.h"
#include "host/session/session.h"
#include "host/window/lcd_view.h"
#include "platform/module.h"

namespace {

namespace fs = std::filesystem;

// The frontend's side: what the core was given and what the test's pad holds.
struct Frontend {
  std::string saves;
  std::string display = "large";
  uint32_t pad = 0;
  std::vector<uint32_t> picture;
  unsigned width = 0, height = 0;
  size_t samples = 0;
  bool noGame = false;
} front;

bool Environment(unsigned command, void* data) {
  switch (command) {
    case retro::kEnvSetSupportNoGame:
      front.noGame = *static_cast<bool*>(data);
      return true;
    case retro::kEnvGetSaveDirectory:
      *static_cast<const char**>(data) = front.saves.c_str();
      return true;
    case retro::kEnvGetVariable: {
      auto* variable = static_cast<retro::Variable*>(data);
      if (std::string(variable->key) != "leapwick_display") return false;
      variable->value = front.display.c_str();
      return true;
    }
    case retro::kEnvSetPixelFormat:
      return *static_cast<unsigned*>(data) == retro::kPixelFormatXrgb8888;
    case retro::kEnvSetVariables:
    case retro::kEnvSetInputDescriptors:
    case retro::kEnvSetKeyboardCallback:
    case retro::kEnvSetMessage:
      return true;
    default:
      return false;
  }
}
void Video(const void* data, unsigned width, unsigned height, size_t pitch) {
  front.width = width;
  front.height = height;
  front.picture.resize(size_t(width) * height);
  for (unsigned y = 0; y < height; ++y)
    std::memcpy(&front.picture[size_t(y) * width], static_cast<const uint8_t*>(data) + y * pitch,
                width * 4);
}
size_t Audio(const int16_t*, size_t frames) {
  front.samples += frames;
  return frames;
}
void Poll() {}
int16_t Input(unsigned port, unsigned device, unsigned, unsigned id) {
  return port == 0 && device == retro::kDeviceJoypad && (front.pad >> id & 1) != 0;
}

// The core's functions, looked up in the shared library.
struct Core {
  void* handle = nullptr;
  template <typename F>
  F* Get(const char* name) {
    return reinterpret_cast<F*>(dlsym(handle, name));
  }
  Core() {
    handle = dlopen(LEAPWICK_LIBRETRO_CORE, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
    Get<void(retro::EnvironmentFn)>("retro_set_environment")(Environment);
    Get<void(retro::VideoRefreshFn)>("retro_set_video_refresh")(Video);
    Get<void(retro::AudioBatchFn)>("retro_set_audio_sample_batch")(Audio);
    Get<void(retro::InputPollFn)>("retro_set_input_poll")(Poll);
    Get<void(retro::InputStateFn)>("retro_set_input_state")(Input);
    Get<void()>("retro_init")();
  }
  ~Core() {
    if (handle == nullptr) return;
    Get<void()>("retro_unload_game")();
    Get<void()>("retro_deinit")();
    dlclose(handle);
  }
  bool Load() { return Get<bool(const retro::GameInfo*)>("retro_load_game")(nullptr); }
  void Unload() { Get<void()>("retro_unload_game")(); }
  void Run(int frames, const std::map<int, uint32_t>& pads = {}) {
    for (int i = 0; i < frames; ++i) {
      auto at = pads.find(i);
      front.pad = at != pads.end() ? at->second : 0;
      Get<void()>("retro_run")();
    }
  }
  std::vector<uint8_t> Save() {
    std::vector<uint8_t> state(Get<size_t()>("retro_serialize_size")());
    if (!Get<bool(void*, size_t)>("retro_serialize")(state.data(), state.size())) return {};
    return state;
  }
  bool Restore(const std::vector<uint8_t>& state) {
    return Get<bool(const void*, size_t)>("retro_unserialize")(state.data(), state.size());
  }
};

class LibretroCore : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("leapwick_libretro_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    front = {};
    front.saves = (dir_ / "saves").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// A walk: the d-pad held a while, clicks, the pause key.
const std::map<int, uint32_t> kWalk = [] {
  std::map<int, uint32_t> pads;
  for (int i = 0; i < 60; ++i) pads[i] = 1u << retro::kPadRight;
  pads[70] = pads[71] = 1u << retro::kPadA;
  pads[90] = 1u << retro::kPadStart;
  pads[100] = 1u << retro::kPadStart;
  for (int i = 110; i < 150; ++i)
    pads[i] = 1u << retro::kPadRight | (i % 10 < 3 ? 1u << retro::kPadB : 0);
  return pads;
}();

TEST_F(LibretroCore, PicturesAreTheSessionsAtTheSameTickInTheLcdsColours) {
  for (const char* display : {"large", "small"}) {
    SCOPED_TRACE(display);
    Core core;
    ASSERT_NE(core.handle, nullptr) << dlerror();
    front.display = display;
    front.samples = 0;
    ASSERT_TRUE(core.Load());
    EXPECT_TRUE(front.noGame);
    core.Run(120);  // 2 s: tick 200
    SessionSetup setup;
    setup.module = &RimModuleHeader;
    setup.type = front.display == "small" ? device::DeviceType::Small : device::DeviceType::Large;
    Session session;
    std::string error;
    ASSERT_TRUE(session.Prepare(setup, &error) && session.PowerOn(0, &error)) << error;
    session.RunToTick(200);
    const device::DisplayImage& image = session.Picture();
    ASSERT_EQ(front.width, unsigned(image.width));
    ASSERT_EQ(front.height, unsigned(image.height));
    int dark = 0;
    for (int32_t y = 0; y < image.height; ++y) {
      for (int32_t x = 0; x < image.width; ++x) {
        const uint32_t pixel = front.picture[size_t(y) * front.width + size_t(x)] & 0xFFFFFF;
        ASSERT_EQ(pixel, image.Pixel(x, y) ? kLcdDark : kLcdPale) << x << "," << y;
        dark += image.Pixel(x, y);
      }
    }
    EXPECT_GT(dark, 100);  // the title, not a blank LCD
    // The sound of 2 s at 44.1 kHz, less the lag of two ticks.
    EXPECT_EQ(front.samples, size_t(44100 * 2 - 882));
    core.Unload();
  }
}

TEST_F(LibretroCore, AStatePutsTheHandheldBackInThisRunAndInAnother) {
  std::vector<uint8_t> start, end, endPicture;
  std::vector<uint32_t> picture;
  {
    Core core;
    ASSERT_TRUE(core.Load());
    core.Run(100, kWalk);
    start = core.Save();
    ASSERT_FALSE(start.empty());
    core.Run(150, kWalk);
    end = core.Save();
    picture = front.picture;
    // Run-ahead's way: every frame put back and played again ends where plain play does.
    ASSERT_TRUE(core.Restore(start));
    for (int i = 0; i < 150; ++i) {
      const std::vector<uint8_t> before = core.Save();
      core.Run(1, {{0, 1u << retro::kPadX}});  // a button the core has no use for
      ASSERT_TRUE(core.Restore(before));
      core.Run(1, {{0, kWalk.count(i) ? kWalk.at(i) : 0}});
    }
    EXPECT_EQ(front.picture, picture);
    EXPECT_EQ(core.Save(), end);
    // The frontend asks for the size once: it never changes.
    EXPECT_EQ(start.size(), end.size());
  }
  // Another program (the frontend closed and opened again): the state's history replays.
  front.picture.clear();
  front.saves = (dir_ / "other").string();
  Core core;
  ASSERT_TRUE(core.Load());
  core.Run(30);
  ASSERT_TRUE(core.Restore(start));
  core.Run(150, kWalk);
  EXPECT_EQ(front.picture, picture);
  EXPECT_EQ(core.Save(), end);
}

// RetroArch's rewind: a state every frame, then each put back, the latest first, and its frame
// played again as it was played: the same picture each time, and the same state at the end.
TEST_F(LibretroCore, RewindGoesBackAFrameAtATime) {
  Core core;
  ASSERT_TRUE(core.Load());
  core.Run(400, kWalk);  // the handheld keeps states as play goes, a second apart
  std::vector<std::vector<uint8_t>> states;
  std::vector<std::vector<uint32_t>> pictures;
  for (int i = 0; i < 150; ++i) {
    states.push_back(core.Save());
    core.Run(1, {{0, kWalk.count(i) ? kWalk.at(i) : 0}});
    pictures.push_back(front.picture);
  }
  const std::vector<uint8_t> end = core.Save();
  for (int i = 149; i >= 0; --i) {
    ASSERT_TRUE(core.Restore(states[size_t(i)])) << i;
    core.Run(1, {{0, kWalk.count(i) ? kWalk.at(i) : 0}});
    ASSERT_EQ(front.picture, pictures[size_t(i)]) << i;
  }
  core.Run(149, [] {
    std::map<int, uint32_t> rest;
    for (int i = 1; i < 150; ++i) rest[i - 1] = kWalk.count(i) ? kWalk.at(i) : 0;
    return rest;
  }());
  EXPECT_EQ(core.Save(), end);
}

TEST_F(LibretroCore, ABadStateIsRefusedAndPlayGoesOn) {
  Core core;
  ASSERT_TRUE(core.Load());
  core.Run(50, kWalk);
  std::vector<uint8_t> state = core.Save();
  const std::vector<uint8_t> good = state;
  std::vector<uint8_t> zeros(state.size());
  EXPECT_FALSE(core.Restore(zeros));
  state[40] ^= 0xFF;  // inside the session's bytes: their checksum fails
  EXPECT_FALSE(core.Restore(state));
  EXPECT_FALSE(core.Get<bool(const void*, size_t)>("retro_unserialize")(good.data(), 10));
  core.Run(20);
  EXPECT_TRUE(core.Restore(good));
  // A state of the other display is not this handheld's.
  core.Unload();
  front.display = "small";
  ASSERT_TRUE(core.Load());
  EXPECT_FALSE(core.Restore(good));
}

TEST_F(LibretroCore, TheHandheldSleepsInTheSaveDirectoryAndWakesThere) {
  std::vector<uint8_t> state;
  {
    Core core;
    ASSERT_TRUE(core.Load());
    core.Run(160, kWalk);
    state = core.Save();
  }
  EXPECT_TRUE(fs::exists(dir_ / "saves" / "leapwick" / "session.lws"));
  Core core;
  ASSERT_TRUE(core.Load());
  // The same handheld, at the same tick, with the same history: the session's part of the state
  // (after the core's header of 32 bytes: its frame count and the d-pad's repeat).
  const std::vector<uint8_t> woken = core.Save();
  ASSERT_EQ(woken.size(), state.size());
  EXPECT_TRUE(std::equal(woken.begin() + 32, woken.end(), state.begin() + 32));
}

}  // namespace

#endif  // LEAPWICK_LIBRETRO_CORE
