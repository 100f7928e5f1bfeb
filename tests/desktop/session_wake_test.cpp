// Waking the game in an interactive host: a game that was playing wakes paused, one already
// paused stays as it was, and the picture is the one a headless run of the same inputs shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/session/handheld.h"
#include "host/session/interactive_session.h"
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

// A fresh data directory holding `log` as its stored session.
std::string DataDirWithSession(const std::string& name, const SessionLog& log) {
  const std::string dir = ::testing::TempDir() + name + std::to_string(getpid());
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string error;
  EXPECT_TRUE(WriteSessionFile(dir + "/session.lws", log, &error)) << error;
  return dir;
}

struct Woken {
  std::vector<uint8_t> picture;
  size_t inputs = 0;
  int64_t tick = 0;
};

// Wakes an interactive session from `log` and takes its picture two ticks after the wake.
Woken Wake(const SessionLog& log) {
  const std::string dir = DataDirWithSession("leapwick_wake_", log);
  std::string error;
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

namespace {

// Wakes an interactive session from `log`, lets it look for a quiet moment, and returns what it
// stored when it was put to sleep.
SessionLog WakeAndKeep(const SessionLog& log) {
  const std::string dir = DataDirWithSession("leapwick_keep_", log);
  std::string error;
  HostOptions options;
  options.dataDir = dir;
  SessionLog stored;
  {
    InteractiveSession session;
    EXPECT_TRUE(session.Prepare(options, HostKind::Terminal, &error)) << error;
    session.PowerOn(&RimModuleHeader);
    session.Keep();
    EXPECT_TRUE(session.Finish(&error)) << error;
  }
  EXPECT_EQ(ReadSessionFile(dir + "/session.lws", &stored, &error), SessionRead::Read) << error;
  fs::remove_all(dir);
  return stored;
}

// The picture of `log`'s handheld `ticks` after its end, with a click then (the menu).
std::vector<uint8_t> MenuAfter(SessionLog log, int64_t ticks) {
  log.inputs.push_back({log.tick + ticks, Input(device::InputKind::Click)});
  return PictureAt(log, {}, log.tick + ticks);
}

TEST(SessionCompaction, TheTitleAfterAGameStartsTheStoredLogAgainAndWakesTheSame) {
  // Walking into the first walker three times: game over, then the title.
  std::vector<SessionInput> inputs = kStartGame;
  for (int64_t t = 130; t < 3130; t += 10)
    inputs.push_back({t, Input(device::InputKind::RollDown)});
  const SessionLog played = Played(inputs, 6000);
  const SessionLog stored = WakeAndKeep(played);
  EXPECT_EQ(stored.startTick, played.tick) << "a checkpoint where the handheld woke";
  EXPECT_EQ(stored.inputs.size(), 2u) << "the probe's click and Escape only";
  EXPECT_EQ(MenuAfter(stored, 20), MenuAfter(played, 20 + stored.tick - played.tick));
}

TEST(SessionCompaction, AGameKeptForResumeIsNoQuietMoment) {
  std::vector<SessionInput> inputs = kStartGame;
  inputs.push_back({300, Input(device::InputKind::Key, 27)});
  inputs.push_back({330, Input(device::InputKind::Key, 'y')});  // yes, keep it
  const SessionLog played = Played(inputs, 500);
  const SessionLog stored = WakeAndKeep(played);
  EXPECT_EQ(stored.startTick, 0);
  EXPECT_EQ(stored.inputs.size(), played.inputs.size() + 2);
  // "Resume Game" is there in the menu, as it was before the handheld slept.
  EXPECT_EQ(MenuAfter(stored, 20), MenuAfter(played, 20 + stored.tick - played.tick));
  EXPECT_NE(MenuAfter(stored, 20), MenuAfter(Played({}, 100), 20));
}

}  // namespace
