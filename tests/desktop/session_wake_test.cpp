// Waking the game in an interactive host: a game that was playing wakes paused, one already
// paused stays as it was, and the picture is the one a headless run of the same inputs shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/common/handheld.h"
#include "host/common/interactive_session.h"
#include "platform/module.h"

namespace {

namespace fs = std::filesystem;

device::InputEvent Input(device::InputKind kind, int32_t character = 0) {
  device::InputEvent event;
  event.kind = kind;
  event.character = character;
  return event;
}

// The session of a headless handheld given `inputs` and run to `tick`.
SessionLog Played(const std::vector<SessionInput>& inputs, int64_t tick) {
  HandheldSetup setup;
  setup.module = &RimModuleHeader;
  Handheld handheld(setup);
  std::string error;
  EXPECT_TRUE(handheld.PowerOn(device::DeviceType::Large, {}, &error)) << error;
  for (const SessionInput& input : inputs) handheld.Post(input.tick, input.event);
  handheld.Device().RunUntilTick(tick);
  return handheld.Session();
}

// The picture at `tick` of the handheld of `log` with `more` inputs after it.
std::vector<uint8_t> PictureAt(SessionLog log, const std::vector<SessionInput>& more,
                               int64_t tick) {
  log.inputs.insert(log.inputs.end(), more.begin(), more.end());
  log.tick = tick;
  HandheldSetup setup;
  setup.module = &RimModuleHeader;
  std::string error;
  auto dev = ReplaySession(log, setup, &error);
  EXPECT_NE(dev, nullptr) << error;
  return dev != nullptr ? dev->ReadDisplay().pixels : std::vector<uint8_t>{};
}

struct Woken {
  std::vector<uint8_t> picture;
  size_t inputs = 0;
  int64_t tick = 0;
};

// Wakes an interactive session from `log` and takes its picture two ticks after the wake.
Woken Wake(const SessionLog& log) {
  const std::string dir = ::testing::TempDir() + "leapwick_wake_" + std::to_string(getpid());
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string error;
  EXPECT_TRUE(WriteSessionFile(dir + "/session.lws", log, &error)) << error;
  HostOptions options;
  options.dataDir = dir;
  InteractiveSession session;
  EXPECT_TRUE(session.Prepare(options, HostKind::Terminal, &error)) << error;
  session.PowerOn(&RimModuleHeader);
  Woken woken;
  woken.picture = session.Device().ReadDisplayAtTick(log.tick + 2, 10000).pixels;
  session.PowerOff();
  SessionLog stored;
  EXPECT_EQ(ReadSessionFile(dir + "/session.lws", &stored, &error), SessionRead::Read) << error;
  woken.inputs = stored.inputs.size();
  woken.tick = stored.tick;
  EXPECT_TRUE(session.Finish(&error)) << error;
  fs::remove_all(dir);
  return woken;
}

const std::vector<SessionInput> kStartGame = {{10, Input(device::InputKind::Click)},
                                              {20, Input(device::InputKind::Click)}};

TEST(SessionWake, AGameThatWasPlayingWakesPausedWithThePausedPicture) {
  const SessionLog playing = Played(kStartGame, 300);
  const Woken woken = Wake(playing);
  EXPECT_EQ(woken.inputs, playing.inputs.size() + 1) << "the pause key, and nothing else";
  EXPECT_EQ(woken.picture,
            PictureAt(playing, {{301, Input(device::InputKind::Key, 'p')}}, playing.tick + 2));
}

TEST(SessionWake, APausedGameAndTheTitleWakeAsTheyWere) {
  std::vector<SessionInput> paused = kStartGame;
  paused.push_back({250, Input(device::InputKind::Key, 'p')});
  for (const SessionLog& log : {Played(paused, 300), Played({}, 100)}) {
    const Woken woken = Wake(log);
    EXPECT_EQ(woken.inputs, log.inputs.size());
    EXPECT_EQ(woken.picture, PictureAt(log, {}, log.tick + 2));
  }
}

}  // namespace
