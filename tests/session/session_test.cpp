// The session under every host, with the game: waking (the stored picture at once, a game that
// was playing waiting for a key), slots of each display, rewind held and let go, notes, keeping,
// and restores that go on exactly as the live handheld would.
#include "host/session/session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/session/handheld.h"
#include "platform/module.h"

namespace {

namespace fs = std::filesystem;

device::InputEvent Input(device::InputKind kind, int32_t character = 0) {
  device::InputEvent event;
  event.kind = kind;
  event.character = character;
  return event;
}

// A data directory of its own for each test, gone at its end.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ::testing::TempDir() + "leapwick_session_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  SessionSetup Setup(device::DeviceType type = device::DeviceType::Large) const {
    SessionSetup setup;
    setup.module = &RimModuleHeader;
    setup.type = type;
    setup.dataDir = dir_;
    setup.sessionPath =
        dir_ + (type == device::DeviceType::Small ? "/session-small.lws" : "/session.lws");
    setup.interactive = true;
    return setup;
  }
  // A session prepared and powered on at host time 0.
  void Start(Session* session, const SessionSetup& setup) {
    std::string error;
    ASSERT_TRUE(session->Prepare(setup, &error)) << error;
    ASSERT_TRUE(session->PowerOn(0, &error)) << error;
  }

  std::string dir_;
};

// The session of a headless handheld given `inputs` and run to `tick`.
SessionLog Played(const std::vector<SessionInput>& inputs, int64_t tick) {
  HandheldSetup setup;
  setup.module = &RimModuleHeader;
  Handheld handheld(setup);
  std::string error;
  EXPECT_TRUE(handheld.PowerOn(device::DeviceType::Large, {}, &error)) << error;
  for (const SessionInput& input : inputs) handheld.Post(input.tick, input.event);
  handheld.RunUntilTick(tick);
  SessionLog log = handheld.Log();
  log.picture = handheld.Device().ReadDisplay();
  return log;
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

const std::vector<SessionInput> kStartGame = {{10, Input(device::InputKind::Click)},
                                              {20, Input(device::InputKind::Click)}};

TEST_F(SessionTest, AGameThatWasPlayingWakesStillAndGoesOnWithTheFirstKey) {
  const SessionLog playing = Played(kStartGame, 300);
  const std::vector<uint8_t> later = PictureAt(playing, {}, playing.tick + 2);
  std::string error;
  ASSERT_TRUE(WriteSessionFile(dir_ + "/session.lws", playing, &error)) << error;
  SessionLog file;
  ASSERT_EQ(ReadSessionFile(dir_ + "/session.lws", &file, &error), SessionRead::Read) << error;
  Session session;
  ASSERT_TRUE(session.Prepare(Setup(), &error)) << error;
  // Before the replay: the picture it slept with.
  EXPECT_EQ(session.Picture().pixels, file.picture.pixels);
  EXPECT_EQ(file.picture.pixels, playing.picture.pixels);
  ASSERT_TRUE(session.PowerOn(0, &error)) << error;
  EXPECT_FALSE(session.Note().empty());
  session.Advance(500);
  EXPECT_EQ(session.Device().NowTick(), playing.tick) << "it waits for the player";
  ASSERT_TRUE(session.Post(Input(device::InputKind::RollDown)));  // only lets it go on
  EXPECT_TRUE(session.Note().empty());
  session.Advance(520);
  EXPECT_EQ(session.Device().NowTick(), playing.tick + 2);
  EXPECT_EQ(session.Picture().pixels, later);
  ASSERT_TRUE(session.Finish(&error)) << error;
  SessionLog stored;
  ASSERT_EQ(ReadSessionFile(dir_ + "/session.lws", &stored, &error), SessionRead::Read);
  EXPECT_EQ(stored.inputs.size(), playing.inputs.size()) << "the key that woke it is not input";
}

TEST_F(SessionTest, APausedGameAndTheTitleWakeAsTheyWere) {
  std::vector<SessionInput> paused = kStartGame;
  paused.push_back({250, Input(device::InputKind::Key, 'p')});
  for (const SessionLog& log : {Played(paused, 300), Played({}, 100)}) {
    const std::vector<uint8_t> later = PictureAt(log, {}, log.tick + 2);
    std::string error;
    ASSERT_TRUE(WriteSessionFile(dir_ + "/session.lws", log, &error)) << error;
    Session session;
    Start(&session, Setup());
    session.Advance(20);
    EXPECT_EQ(session.Device().NowTick(), log.tick + 2);
    EXPECT_EQ(session.Picture().pixels, later);
    ASSERT_TRUE(session.Finish(&error)) << error;
  }
}

// Each display is a handheld of its own: its own session file and its own slots.
TEST_F(SessionTest, SlotsAreChosenSavedAndLoadedForEachDisplayApart) {
  for (device::DeviceType type : {device::DeviceType::Large, device::DeviceType::Small}) {
    SCOPED_TRACE(type == device::DeviceType::Small ? "small" : "large");
    Session session;
    Start(&session, Setup(type));
    session.Advance(100);
    session.Post(Input(device::InputKind::Click));
    session.Advance(200);
    const std::vector<uint8_t> saved = session.Picture().pixels;
    ASSERT_TRUE(session.Save());
    EXPECT_EQ(session.Note(), "saved in slot 1");
    session.ChooseSlot(-1);
    EXPECT_EQ(session.Note(), "slot 4 chosen");
    EXPECT_FALSE(session.Load());
    EXPECT_EQ(session.Note(), "slot 4: nothing saved there");
    session.ChooseSlot(1);
    session.Post(Input(device::InputKind::Key, 27));
    session.Advance(400);
    ASSERT_NE(session.Picture().pixels, saved);
    const int64_t before = session.NowMs();
    ASSERT_TRUE(session.Load());
    EXPECT_EQ(session.Note(), "loaded slot 1");
    EXPECT_EQ(session.Picture().pixels, saved);
    EXPECT_GE(session.NowMs(), before) << "session time never goes back";
    std::string error;
    ASSERT_TRUE(session.Finish(&error)) << error;
  }
  EXPECT_TRUE(fs::exists(dir_ + "/slot-1.lws"));
  EXPECT_TRUE(fs::exists(dir_ + "/slot-small-1.lws"));
  EXPECT_TRUE(fs::exists(dir_ + "/session.lws"));
  EXPECT_TRUE(fs::exists(dir_ + "/session-small.lws"));
}

TEST_F(SessionTest, RewindHeldShowsEarlierPicturesAndPlayGoesOnFromTheOneShownWhenLetGo) {
  Session session;
  Start(&session, Setup());
  session.Post(Input(device::InputKind::Click));
  session.Advance(100);
  session.Post(Input(device::InputKind::Click));  // a game
  std::vector<std::vector<uint8_t>> seen;
  for (int64_t ms = 200; ms <= 4000; ms += 100) {
    if (ms % 500 == 0) session.Post(Input(device::InputKind::RollDown));
    session.Advance(ms);
  }
  const int64_t deviceTick = session.Device().NowTick();
  const int64_t sessionMs = session.NowMs();
  session.SetRewinding(true);
  EXPECT_EQ(session.Note(), "back 1 s");
  for (int64_t ms = 4000; ms <= 4500; ms += 50) session.Advance(ms);
  EXPECT_EQ(session.Note(), "back 3 s") << "a second back each quarter second";
  EXPECT_EQ(session.Device().NowTick(), deviceTick) << "the handheld stands while held";
  EXPECT_FALSE(session.Post(Input(device::InputKind::Click)));
  const std::vector<uint8_t> shown = session.Picture().pixels;
  session.SetRewinding(false);
  EXPECT_EQ(session.Device().NowTick(), deviceTick - 300);
  EXPECT_EQ(session.Picture().pixels, shown);
  EXPECT_EQ(session.NowMs(), sessionMs);
  EXPECT_EQ(session.Note(), "back 3 s");
  session.Advance(4600);
  EXPECT_GT(session.Device().NowTick(), deviceTick - 300) << "play goes on";
  // Notes last two seconds of host time.
  session.Advance(6600);
  EXPECT_EQ(session.Note(), "");
  std::string error;
  ASSERT_TRUE(session.Finish(&error)) << error;
}

TEST_F(SessionTest, TheSessionIsKeptOnceASecondWhilePlayingAndAFreshOneOnlyAtQuit) {
  Session session;
  Start(&session, Setup());
  session.Post(Input(device::InputKind::Click));
  session.Advance(100);
  session.Post(Input(device::InputKind::Click));
  session.Advance(500);
  SessionLog stored;
  std::string why;
  ASSERT_EQ(ReadSessionFile(dir_ + "/session.lws", &stored, &why), SessionRead::Read) << why;
  const int64_t first = stored.tick;
  session.Advance(900);
  ASSERT_EQ(ReadSessionFile(dir_ + "/session.lws", &stored, &why), SessionRead::Read) << why;
  EXPECT_EQ(stored.tick, first) << "not again within the second";
  session.Advance(1600);
  ASSERT_EQ(ReadSessionFile(dir_ + "/session.lws", &stored, &why), SessionRead::Read) << why;
  EXPECT_GT(stored.tick, first) << "a game runs: time alone changes it";
  ASSERT_TRUE(session.Finish(&why)) << why;
  const SessionLog kept = stored;

  // --fresh: the old handheld stays until this one is first stored, at quit.
  SessionSetup setup = Setup();
  setup.fresh = true;
  Session fresh;
  Start(&fresh, setup);
  for (int64_t ms = 0; ms <= 3000; ms += 100) fresh.Advance(ms);
  ASSERT_EQ(ReadSessionFile(dir_ + "/session.lws", &stored, &why), SessionRead::Read) << why;
  EXPECT_EQ(stored.inputs.size(), kept.inputs.size());
  ASSERT_TRUE(fresh.Finish(&why)) << why;
  ASSERT_EQ(ReadSessionFile(dir_ + "/session.lws", &stored, &why), SessionRead::Read) << why;
  EXPECT_TRUE(stored.inputs.empty());
}

// Inputs posted together at a tick the handheld had already settled at (after a shot or a
// save there) are replayed together, as they were taken.
TEST_F(SessionTest, ALateBatchIsReplayedAsOne) {
  SessionSetup setup = Setup();
  setup.interactive = false;
  setup.sessionPath.clear();
  setup.dataDir.clear();
  Session live;
  Start(&live, setup);
  live.PostAt(10, Input(device::InputKind::Home));
  live.RunToTick(100);
  live.PostAt(100, Input(device::InputKind::Click));
  live.PostAt(100, Input(device::InputKind::Key, 27));
  live.RunToTick(150);
  const std::vector<uint8_t> before = live.Picture().pixels;
  ASSERT_TRUE(live.Save("a"));
  ASSERT_TRUE(live.Load("a"));
  EXPECT_EQ(live.Picture().pixels, before);
  std::string error;
  ASSERT_TRUE(live.Finish(&error)) << error;
}

}  // namespace
