// The session under every host, with the game: waking (the stored picture at once, a game that
// was playing waiting for a key), slots of each display, rewind held and let go, notes, keeping,
// and restores that go on exactly as the live handheld would.
#include "host/session/session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "host/common/excerpt.h"
#include "host/session/handheld.h"
#include "host/session/identity.h"
#include "host/session/script_player.h"
#include "platform/device/device_testing.h"
#include "platform/device/region.h"
#include "platform/module.h"
#include "tests/support/full_disk.h"

extern "C" char end;  // the linker's: the end of the program's own data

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

  SessionSetup Interactive(device::DeviceType type = device::DeviceType::Large) const {
    SessionSetup setup;
    setup.module = &RimModuleHeader;
    setup.type = type;
    setup.dataDir = dir_;
    setup.sessionPath =
        dir_ + (type == device::DeviceType::Small ? "/session-small.lws" : "/session.lws");
    setup.interactive = true;
    setup.writeAside = false;  // the file is read between rounds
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
  for (const SessionInput& input : more) log.inputs.push_back(input);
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
  ASSERT_TRUE(session.Prepare(Interactive(), &error)) << error;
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
    Start(&session, Interactive());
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
    Start(&session, Interactive(type));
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

// One handheld has one state: while one program keeps a session, a script's run on it is refused
// and a second interactive one plays a handheld of its own, its slots and databases in memory.
TEST_F(SessionTest, ASecondProgramOnASessionWritesNothingOfTheFirstOnes) {
  SessionSetup script = Interactive();
  script.interactive = false;
  script.strict = true;
  std::string error;
  {
    Session first;
    ASSERT_TRUE(first.Prepare(Interactive(), &error)) << error;
    Session headless;
    EXPECT_FALSE(headless.Prepare(script, &error));
    EXPECT_EQ(error, dir_ +
                         "/session.lws is in use by another Leapwick; quit that one first, or "
                         "name another --session");
    Session second;
    Start(&second, Interactive());
    // Music turned off in the game's options and saved there: in its own handheld only.
    int64_t ms = 0;
    for (const device::InputEvent& input :
         {Input(device::InputKind::Click), Input(device::InputKind::RollDown),
          Input(device::InputKind::RollDown), Input(device::InputKind::RollDown),
          Input(device::InputKind::Click), Input(device::InputKind::Key, ' '),
          Input(device::InputKind::Click), Input(device::InputKind::Click)}) {
      ASSERT_TRUE(second.Post(input));
      second.Advance(ms += 100);
    }
    ASSERT_TRUE(second.Save());
    EXPECT_EQ(second.Note(), "saved in slot 1, for this Leapwick only");
    const std::vector<uint8_t> saved = second.Picture().pixels;
    ASSERT_TRUE(second.Post(Input(device::InputKind::Click)));
    second.Advance(ms += 300);
    ASSERT_NE(second.Picture().pixels, saved);
    ASSERT_TRUE(second.Load());
    EXPECT_EQ(second.Picture().pixels, saved);
    ASSERT_TRUE(second.Finish(&error)) << error;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_))
      EXPECT_EQ(entry.path().extension(), ".lock") << "written by the second: " << entry.path();
  }
  // The first one gone, the session is free again.
  Session headless;
  EXPECT_TRUE(headless.Prepare(script, &error)) << error;
}

TEST_F(SessionTest, RewindHeldShowsEarlierPicturesAndPlayGoesOnFromTheOneShownWhenLetGo) {
  Session session;
  Start(&session, Interactive());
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
  Start(&session, Interactive());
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
  SessionSetup setup = Interactive();
  setup.fresh = true;
  Session fresh;
  Start(&fresh, setup);
  for (int64_t ms = 0; ms <= 3000; ms += 100) fresh.Advance(ms);
  ASSERT_EQ(ReadSessionFile(dir_ + "/session.lws", &stored, &why), SessionRead::Read) << why;
  EXPECT_EQ(stored.inputs.size(), kept.inputs.size());
  ASSERT_TRUE(fresh.Finish(&why)) << why;
  ASSERT_EQ(ReadSessionFile(dir_ + "/session.lws", &stored, &why), SessionRead::Read) << why;
  EXPECT_TRUE(stored.inputs.empty());

  // A host that may end without a quit (a hidden page) keeps it now, as at a quit.
  Session page;
  Start(&page, setup);
  page.Post(Input(device::InputKind::Click));
  page.Advance(100);
  page.KeepNow();
  ASSERT_EQ(ReadSessionFile(dir_ + "/session.lws", &stored, &why), SessionRead::Read) << why;
  EXPECT_EQ(stored.inputs.size(), 1u);
  ASSERT_TRUE(page.Finish(&why)) << why;
}

// A keep appends what is new to the file, a record a second; after a load the log is another
// one and is written whole, as it is at quit. What each left reads back as the handheld was.
TEST_F(SessionTest, AKeepAppendsWhatIsNewAndALoadOrTheQuitWritesTheFileWhole) {
  const std::string path = dir_ + "/session.lws";
  Session session;
  Start(&session, Interactive());
  auto read = [&](SessionDecodeNotes* notes) {
    SessionLog stored;
    std::string why;
    EXPECT_EQ(ReadSessionFile(path, &stored, &why, notes), SessionRead::Read) << why;
    return stored;
  };
  SessionDecodeNotes notes;
  session.Post(Input(device::InputKind::Click));
  session.Advance(100);
  const uintmax_t first = fs::file_size(path);
  session.Post(Input(device::InputKind::Click));
  session.Advance(1200);
  session.Post(Input(device::InputKind::RollDown));
  session.Advance(2300);
  SessionLog stored = read(&notes);
  EXPECT_EQ(notes.length - notes.tailBytes, first) << "the file as first written, then records";
  EXPECT_GT(notes.tailBytes, 0u);
  EXPECT_LT(notes.tailBytes, 4096u);
  EXPECT_EQ(stored.inputs.size(), 3u);
  EXPECT_EQ(stored.picture, session.Picture());

  ASSERT_TRUE(session.Save("1"));
  session.Post(Input(device::InputKind::RollDown));
  session.Advance(3400);
  EXPECT_EQ(read(&notes).inputs.size(), 4u);
  EXPECT_GT(notes.tailBytes, 0u);
  ASSERT_TRUE(session.Load("1"));
  session.Advance(4500);
  stored = read(&notes);
  EXPECT_EQ(notes.tailBytes, 0u) << "a load: written whole";
  EXPECT_EQ(stored.inputs.size(), 3u);
  session.Post(Input(device::InputKind::RollUp));
  session.Advance(5600);
  read(&notes);
  EXPECT_GT(notes.tailBytes, 0u);
  std::string why;
  ASSERT_TRUE(session.Finish(&why)) << why;
  stored = read(&notes);
  EXPECT_EQ(notes.tailBytes, 0u) << "the quit: written whole";
  EXPECT_EQ(stored.inputs.size(), 4u);
  const uintmax_t quit = fs::file_size(path);

  // Woken from it, the handheld is the one that quit, and appends to the file it woke from.
  Session again;
  Start(&again, Interactive());
  EXPECT_EQ(again.Picture(), stored.picture);
  again.Post(Input(device::InputKind::Click));  // the game waits for this one
  again.Post(Input(device::InputKind::Click));
  again.Advance(100);
  SessionLog woken = read(&notes);
  EXPECT_EQ(notes.length - notes.tailBytes, quit);
  EXPECT_GT(notes.tailBytes, 0u);
  EXPECT_EQ(woken.inputs.size(), 5u);
  ASSERT_TRUE(again.Finish(&why)) << why;
}

// A wake of a long log replays a slice at a time in Advance: the host's picture is the stored
// one meanwhile, a note says how far it is once it takes a while, and keys given meanwhile reach
// the handheld once it is awake, in order.
// An hour of the whole game played again and again: a replay of many slices.
SessionLog PlayedHour() {
  HandheldSetup hs;
  hs.module = &RimModuleHeader;
  Handheld handheld(hs);
  std::string error;
  EXPECT_TRUE(handheld.PowerOn(device::DeviceType::Large, {}, &error)) << error;
  Script game;
  EXPECT_TRUE(LoadScript(std::string(LEAPWICK_SOURCE_DIR) + "/tests/playthroughs/whole_game.txt",
                         &game, &error))
      << error;
  for (int64_t start = 0; start < 360'000; start += 13'500) {
    for (const ScriptEvent& e : game.events) {
      if (Script::IsInput(e.kind)) handheld.Post(start + e.tick, Script::ToInput(e));
    }
    handheld.RunUntilTick(start + 13'500);
  }
  SessionLog log = handheld.Log();
  log.picture = handheld.Device().ReadDisplay();
  handheld.PowerOff();
  return log;
}

TEST_F(SessionTest, ALongWakeReplaysBetweenTheHostsEventsAndKeysWaitForIt) {
  const SessionLog log = PlayedHour();
  std::string error;
  ASSERT_TRUE(WriteSessionFile(dir_ + "/session.lws", log, &error)) << error;

  Session session;
  Start(&session, Interactive());
  ASSERT_FALSE(session.IsOn()) << "the first slice does not wake an hour";
  EXPECT_EQ(session.Picture(), log.picture);
  EXPECT_TRUE(session.Post(Input(device::InputKind::RollUp)));
  EXPECT_TRUE(session.Post(Input(device::InputKind::RollUp)));
  int64_t ms = 0;
  bool noted = false;
  while (!session.IsOn() && ms < 600'000) {
    const int64_t due = session.Advance(ms += 250);
    if (!session.IsOn()) {
      EXPECT_EQ(due, ms) << "due again at once while it wakes";
    }
    noted = noted || session.Note().rfind("waking: ", 0) == 0;
  }
  ASSERT_TRUE(session.IsOn());
  EXPECT_TRUE(noted);
  EXPECT_EQ(session.Note().rfind("waking: ", 0), std::string::npos);
  session.Advance(ms += 100);
  session.KeepNow();
  SessionLog stored;
  ASSERT_EQ(ReadSessionFile(dir_ + "/session.lws", &stored, &error), SessionRead::Read) << error;
  // Both rolls taken (unless the first only ended a game's wait), after the log's end.
  EXPECT_GE(stored.inputs.size(), log.inputs.size() + 1);
  EXPECT_EQ(stored.inputs.back().event.kind, device::InputKind::RollUp);
  EXPECT_GT(stored.inputs.back().tick, log.tick);

  // A load of a slot from another run replays the same way, and is done when its replay is.
  ASSERT_TRUE(WriteSessionFile(dir_ + "/slot-1.lws", log, &error)) << error;
  ASSERT_TRUE(session.Load("1"));
  ASSERT_FALSE(session.IsOn()) << "the first slice does not load an hour";
  EXPECT_EQ(session.Save("2"), false) << "nothing to save while it loads";
  noted = false;
  while (!session.IsOn() && ms < 1'200'000) {
    session.Advance(ms += 250);
    noted = noted || session.Note().rfind("loading: ", 0) == 0;
  }
  ASSERT_TRUE(session.IsOn());
  EXPECT_TRUE(noted);
  EXPECT_EQ(session.Note(), "loaded slot 1");
  EXPECT_EQ(session.Picture(), log.picture);
  ASSERT_TRUE(session.Finish(&error)) << error;
}

// A rewind let go where no state is kept to go on from (just woken by a replay here; the page
// and TSan keep none at all) replays its log a slice at a time as a load does: the picture gone
// back to stays, a key meanwhile waits, and the handheld ends where the rewind went.
TEST_F(SessionTest, ARewindWithNoKeptStateReplaysInSlices) {
  const SessionLog hour = PlayedHour();
  std::string error;
  ASSERT_TRUE(WriteSessionFile(dir_ + "/session.lws", hour, &error)) << error;
  Session session;
  Start(&session, Interactive());
  int64_t ms = 0;
  while (!session.IsOn()) session.Advance(ms += 250);
  session.SetRewinding(true);
  const std::vector<uint8_t> shown = session.Picture().pixels;
  session.SetRewinding(false);
  ASSERT_FALSE(session.IsOn()) << "an hour is not replayed in the first slice";
  EXPECT_EQ(session.Picture().pixels, shown);
  EXPECT_TRUE(session.Post(Input(device::InputKind::RollDown)));
  while (!session.IsOn()) {
    session.Advance(ms += 10);
    EXPECT_EQ(session.Picture().pixels, shown);
  }
  EXPECT_EQ(session.Note(), "back 1 s");
  EXPECT_EQ(session.Device().NowTick(), hour.tick - 100);
  session.Advance(ms += 100);
  ASSERT_TRUE(session.Finish(&error)) << error;
  SessionLog stored;
  ASSERT_EQ(ReadSessionFile(dir_ + "/session.lws", &stored, &error), SessionRead::Read) << error;
  EXPECT_EQ(stored.inputs.back().event.kind, device::InputKind::RollDown) << "taken after it";
  EXPECT_GE(stored.inputs.back().tick, hour.tick - 100);
  EXPECT_EQ(stored.picture.pixels, PictureAt(stored, {}, stored.tick));
}

// A keep that writes the file whole does it aside, while play, keeps and rewinds go on: whenever
// the file is read it is a whole one whose picture its log replays to, and once the write is
// done the keeps append to it again, so that it holds what a session writing in place holds.
TEST_F(SessionTest, AWholeWriteGoesOnAsideAndTheKeepsAfterItLoseNothing) {
  const SessionLog hour = PlayedHour();
  std::string error;
  const std::string path = dir_ + "/session.lws";
  const std::string inPlace = dir_ + "/in-place.lws";
  ASSERT_TRUE(WriteSessionFile(path, hour, &error)) << error;
  ASSERT_TRUE(WriteSessionFile(inPlace, hour, &error)) << error;
  SessionSetup aside = Interactive();
  aside.writeAside = true;
  SessionSetup reference = Interactive();
  reference.sessionPath = inPlace;
  Session session;
  Session same;
  Start(&session, aside);
  Start(&same, reference);
  int64_t ms = 0;
  auto round = [&](std::function<void(Session&)> what) {
    ms += 300;
    for (Session* s : {&session, &same}) {
      what(*s);
      s->Advance(ms);
    }
  };
  // Both awake at the same host time, however long each one's slices took.
  while (!session.IsOn() || !same.IsOn()) {
    for (Session* s : {&session, &same}) {
      if (!s->IsOn()) s->Advance(ms);
    }
  }
  round([](Session& s) { s.Post(Input(device::InputKind::Click)); });  // the game waits for it
  auto read = [](const std::string& file, SessionDecodeNotes* notes) {
    SessionLog stored;
    std::string why;
    EXPECT_EQ(ReadSessionFile(file, &stored, &why, notes), SessionRead::Read) << why;
    return stored;
  };
  for (int i = 0; i < 24; ++i) {
    round([i](Session& s) {
      s.Post(Input(i % 3 == 0 ? device::InputKind::RollUp : device::InputKind::RollDown));
      // Each rewind makes the next keep write the file whole; one lands while it is written.
      if (i % 8 == 2 || i % 8 == 3) s.RewindBy(600);
    });
    if (i % 6 == 5) {
      SessionDecodeNotes notes;
      const SessionLog stored = read(path, &notes);
      EXPECT_EQ(stored.picture.pixels, PictureAt(stored, {}, stored.tick)) << "round " << i;
    }
  }
  // Once the write is done the keeps append again, and the file holds what the other one does
  // (a round or two later: a keep a second, and the write may still be under way): the same
  // inputs and the same picture.
  bool caughtUp = false;
  for (int i = 0; i < 40 && !caughtUp; ++i) {
    round([i](Session& s) {
      if (i < 3) s.Post(Input(device::InputKind::RollDown));
    });
    SessionDecodeNotes notes;
    const SessionLog stored = read(path, &notes);
    const SessionLog expected = read(inPlace, nullptr);
    // The ticks may differ where the handheld rests: a keep that found the write under way
    // came a round later.
    caughtUp = notes.tailBytes > 0 && stored.inputs == expected.inputs &&
               stored.picture == expected.picture;
  }
  EXPECT_TRUE(caughtUp) << "appended to again, to the same log";
  ASSERT_TRUE(session.Finish(&error)) << error;
  ASSERT_TRUE(same.Finish(&error)) << error;
  EXPECT_TRUE(read(path, nullptr).inputs == read(inPlace, nullptr).inputs);
}

// Inputs posted together at a tick the handheld had already settled at (after a shot or a
// save there) are replayed together, as they were taken.
// A quit in the tick a key is given stores the key and the picture it makes together: the next
// start shows the picture the woken handheld goes on from.
TEST_F(SessionTest, AQuitInTheTickOfAKeyStoresThePictureOfTheKey) {
  Session session;
  Start(&session, Interactive());
  session.Advance(1000);
  ASSERT_TRUE(session.Post(Input(device::InputKind::Click)));
  std::string error;
  ASSERT_TRUE(session.Finish(&error)) << error;
  SessionLog stored;
  ASSERT_EQ(ReadSessionFile(dir_ + "/session.lws", &stored, &error), SessionRead::Read) << error;
  ASSERT_EQ(stored.inputs.size(), 1u);
  EXPECT_EQ(stored.picture.pixels, PictureAt(stored, {}, stored.tick));

  // A key in the tick the window loses the focus is kept with its picture a second later.
  Session held;
  Start(&held, Interactive());
  held.Advance(stored.tick * device::kTickMs + 2000);
  ASSERT_TRUE(held.Post(Input(device::InputKind::RollDown)));
  held.SetHeld(true);
  held.Advance(stored.tick * device::kTickMs + 4000);
  ASSERT_EQ(ReadSessionFile(dir_ + "/session.lws", &stored, &error), SessionRead::Read) << error;
  EXPECT_EQ(stored.inputs.size(), 2u) << "kept while held";
  EXPECT_EQ(stored.picture.pixels, PictureAt(stored, {}, stored.tick));
  ASSERT_TRUE(held.Finish(&error)) << error;
}

// The note of a save that failed has its two seconds; the keep that fails a moment later on the
// same full disk says so after it.
TEST_F(SessionTest, AFailedSavesNoteIsNotCutShortByTheKeepsFailure) {
  Session session;
  Start(&session, Interactive());
  session.Advance(100);
  ASSERT_TRUE(fs::exists(dir_ + "/session.lws"));
  ASSERT_TRUE(session.Post(Input(device::InputKind::Click)));
  session.Advance(800);
  {
    FullDisk full;
    EXPECT_FALSE(session.Save());
    const std::string saveNote = session.Note();
    EXPECT_EQ(saveNote,
              "slot 1 not saved: cannot write " + dir_ + "/slot-1.lws: No space left on device");
    session.Advance(1200);
    ASSERT_NE(session.StoreFailure(), "") << "the keep was tried";
    EXPECT_EQ(session.Note(), saveNote);
    session.Advance(2799);
    EXPECT_EQ(session.Note(), saveNote);
    session.Advance(2800);
    EXPECT_EQ(session.Note(), "cannot store the session: cannot write " + dir_ +
                                  "/session.lws: No space left on device");
  }
  ASSERT_TRUE(session.Post(Input(device::InputKind::RollDown)));
  session.Advance(4800);
  EXPECT_EQ(session.Note(), "the session is kept again");
  std::string error;
  ASSERT_TRUE(session.Finish(&error)) << error;
}

TEST_F(SessionTest, ALateBatchIsReplayedAsOne) {
  SessionSetup setup = Interactive();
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

// A headless-style session (the virtual clock, the script's ticks) of the game.
SessionSetup Scripted(const std::string& sessionPath = {}) {
  SessionSetup setup;
  setup.module = &RimModuleHeader;
  setup.sessionPath = sessionPath;
  setup.everyPicture = true;
  setup.presets = {{"LeapwickOptions", 1, {1}}, {"LeapwickOptions", 2, {1}}};  // music, sounds
  return setup;
}

// Plays `script` (input lines only) on `session` from its tick `from` to `until`.
void Play(Session* session, const std::string& text, int64_t from, int64_t until) {
  Script script;
  std::string error;
  ASSERT_TRUE(ParseScript(text, "scenario", &script, &error)) << error;
  for (const ScriptEvent& e : script.events) {
    session->RunToTick(e.tick - from);
    session->PostAt(e.tick - from, Script::ToInput(e));
  }
  session->RunToTick(until - from);
}

struct Seen {
  std::vector<SessionPicture> pictures;
  std::vector<device::Tone> tones;
};
Seen Take(Session* session, int64_t shiftMs) {
  Seen seen;
  seen.pictures = session->TakePictures();
  for (SessionPicture& picture : seen.pictures) picture.ms += shiftMs;
  for (device::Tone tone : session->TonesSince(0)) {
    tone.startMs += shiftMs;
    if (tone.lengthMs > 0) seen.tones.push_back(tone);
  }
  return seen;
}

// A handheld put to sleep at `sleepTick` of `before` and woken goes on exactly as the one that
// played straight through: every picture at its tick, every tone.
void ExpectWakingChangesNothing(const std::string& dir, const std::string& before,
                                int64_t sleepTick, const std::string& after, int64_t until) {
  Seen straight;
  {
    Session session;
    std::string error;
    ASSERT_TRUE(session.Prepare(Scripted(), &error)) << error;
    ASSERT_TRUE(session.PowerOn(0, &error)) << error;
    Play(&session, before + after, 0, until);
    straight = Take(&session, 0);
    ASSERT_TRUE(session.Finish(&error)) << error;
  }
  const std::string path = dir + "/scenario.lws";
  {
    Session first;
    std::string error;
    ASSERT_TRUE(first.Prepare(Scripted(path), &error)) << error;
    ASSERT_TRUE(first.PowerOn(0, &error)) << error;
    Play(&first, before, 0, sleepTick);
    ASSERT_TRUE(first.Finish(&error)) << error;
  }
  Session woken;
  std::string error;
  ASSERT_TRUE(woken.Prepare(Scripted(path), &error)) << error;
  ASSERT_TRUE(woken.PowerOn(0, &error)) << error;
  woken.TakePictures();
  Play(&woken, after, sleepTick, until);
  const Seen later = Take(&woken, sleepTick * device::kTickMs);
  ASSERT_TRUE(woken.Finish(&error)) << error;

  std::vector<SessionPicture> expected;
  for (const SessionPicture& picture : straight.pictures) {
    if (picture.ms > sleepTick * device::kTickMs) expected.push_back(picture);
  }
  ASSERT_EQ(later.pictures.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(later.pictures[i].ms, expected[i].ms) << i;
    EXPECT_EQ(later.pictures[i].image.pixels, expected[i].image.pixels) << "at " << expected[i].ms;
  }
  std::vector<std::tuple<int64_t, int32_t, int32_t>> heard, expectedTones;
  for (const device::Tone& t : later.tones) heard.emplace_back(t.startMs, t.frequency, t.lengthMs);
  for (const device::Tone& t : straight.tones) {
    const int64_t at = sleepTick * device::kTickMs;
    if (t.startMs + t.lengthMs <= at) continue;
    // One sounding as it slept goes on from the wake.
    if (t.startMs < at) {
      expectedTones.emplace_back(at, t.frequency, int32_t(t.startMs + t.lengthMs - at));
    } else {
      expectedTones.emplace_back(t.startMs, t.frequency, t.lengthMs);
    }
  }
  EXPECT_EQ(heard, expectedTones);
  EXPECT_FALSE(expectedTones.empty()) << "a scenario with music";
}

// After Options > Reset Defaults the settings database is empty while the game still has the
// music on: a handheld started afresh there would differ.
TEST_F(SessionTest, AWakeAfterResetDefaultsGoesOnAsTheLiveHandheld) {
  ExpectWakingChangesNothing(dir_,
                             "10 click\n12 down\n13 down\n14 down\n20 click\n50 click\n"
                             "61 down\n63 click\n90 key esc\n",
                             105, "110 click\n120 click\n", 700);
}

// A roll just before Escape > No waits for the next game's first tick.
TEST_F(SessionTest, AWakeWithARollPendingGoesOnAsTheLiveHandheld) {
  ExpectWakingChangesNothing(dir_, "10 click\n20 click\n200 down\n201 key esc\n230 key n\n", 300,
                             "310 click\n320 click\n", 800);
}

// A load throws away what came after the save: a tone sounding then stops where play left it;
// one sounding at the saved instant goes on after the load.
TEST_F(SessionTest, TonesAtALoadStopAndGoOnWhereTheyShould) {
  Session session;
  std::string error;
  ASSERT_TRUE(session.Prepare(Scripted(), &error)) << error;
  ASSERT_TRUE(session.PowerOn(0, &error)) << error;
  Play(&session, "10 click\n20 click\n", 0, 300);
  // Instants where a tone sounds: the save at one, the load at another.
  auto sounding = [&](int64_t tick) {
    for (const device::Tone& t : session.TonesSince(0)) {
      if (t.startMs < tick * 10 && t.startMs + t.lengthMs > tick * 10) return true;
    }
    return false;
  };
  int64_t save = 300;
  while (!sounding(save)) session.RunToTick(++save);
  const std::vector<device::Tone> atSave = session.TonesSince(0);
  ASSERT_TRUE(session.Save("a"));
  int64_t load = save + 50;
  session.RunToTick(load);
  while (!sounding(load)) session.RunToTick(++load);
  const size_t before = session.ToneCount();
  ASSERT_TRUE(session.Load("a"));
  const std::vector<device::Tone> tones = session.TonesSince(0);
  for (size_t i = 0; i < before; ++i) {
    EXPECT_LE(tones[i].startMs + tones[i].lengthMs, load * 10) << "cut at the load";
  }
  std::vector<std::pair<int32_t, int32_t>> goingOn, expected;
  for (size_t i = before; i < tones.size(); ++i) {
    EXPECT_EQ(tones[i].startMs, load * 10);
    goingOn.emplace_back(tones[i].frequency, tones[i].lengthMs);
  }
  for (const device::Tone& t : atSave) {
    if (t.startMs <= save * 10 && t.startMs + t.lengthMs > save * 10)
      expected.emplace_back(t.frequency, int32_t(t.startMs + t.lengthMs - save * 10));
  }
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(goingOn, expected);
  ASSERT_TRUE(session.Finish(&error)) << error;
}

// A script's ticks count as written: what follows a save in its tick happens in that tick, and a
// run that ends with a save is stored at its last tick.
TEST_F(SessionTest, WhatFollowsASaveInItsTickStaysInIt) {
  struct Case {
    const char* lines;
    int64_t deviceTick;  // where the handheld's clock is at the end
  };
  const Case cases[] = {
      {"309 save b\n309 rewind 1000\n", 209},
      {"309 save a\n309 save b\n309 load a\n", 309},
      {"309 save b\n", 309},
  };
  const std::string path = dir_ + "/scripted.lws";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    fs::remove(path);
    Script script;
    std::string error;
    ASSERT_TRUE(ParseScript(std::string("10 click\n20 click\n") + c.lines, "s", &script, &error))
        << error;
    Session session;
    ASSERT_TRUE(session.Prepare(Scripted(path), &error)) << error;
    ASSERT_TRUE(session.PowerOn(0, &error)) << error;
    ScriptPlayer player(session, script, {});
    ASSERT_TRUE(player.PlayTo(309));
    EXPECT_EQ(session.NowTick(), 309) << "no tick of session time skipped";
    EXPECT_EQ(session.Device().NowTick(), c.deviceTick);
    ASSERT_TRUE(session.Finish(&error)) << error;
    SessionLog stored;
    ASSERT_EQ(ReadSessionFile(path, &stored, &error), SessionRead::Read) << error;
    EXPECT_EQ(stored.tick, c.deviceTick);
  }
}

}  // namespace

namespace {

// A session or a slot names what made it; one made by another game or platform is played all
// the same, with one note that it may not replay as it was.
TEST_F(SessionTest, FilesNameTheirIdentityAndAnotherOneIsSaidOnce) {
  {
    Session session;
    Start(&session, Interactive());
    session.Advance(100);
    session.Post(Input(device::InputKind::Click));
    session.Advance(200);
    ASSERT_TRUE(session.Save("a"));
    std::string error;
    ASSERT_TRUE(session.Finish(&error)) << error;
  }
  const std::string other = "leapwick 0.9.0, game 00000000000000ff, platform 1";
  for (const std::string file : {"/session.lws", "/slot-a.lws"}) {
    SessionLog log;
    std::string why;
    ASSERT_EQ(ReadSessionFile(dir_ + file, &log, &why), SessionRead::Read) << why;
    EXPECT_EQ(log.identity, CurrentIdentity().Text()) << file;
    log.identity = other;
    ASSERT_TRUE(WriteSessionFile(dir_ + file, log, &why)) << why;
  }
  Session session;
  Start(&session, Interactive());
  EXPECT_EQ(session.Note(), PrintableText(dir_ + "/session.lws") + " was made by " + other +
                                ", not this " + CurrentIdentity().Text() +
                                "; it may not replay as it was");
  session.Advance(3000);
  ASSERT_TRUE(session.Load("a"));
  EXPECT_NE(session.Note().find("loaded slot a; it was made by " + other), std::string::npos)
      << session.Note();
  std::string error;
  ASSERT_TRUE(session.Finish(&error)) << error;
  // Stored again, it names this program.
  SessionLog log;
  std::string why;
  ASSERT_EQ(ReadSessionFile(dir_ + "/session.lws", &log, &why), SessionRead::Read) << why;
  EXPECT_EQ(log.identity, CurrentIdentity().Text());
}

TEST_F(SessionTest, AWakeFromTheStoredMemoryGoesOnAsAReplayedOneDoes) {
  {
    Session session;
    Start(&session, Interactive());
    session.Advance(100);
    session.Post(Input(device::InputKind::Click));
    session.Advance(300);
    session.Post(Input(device::InputKind::Click));
    session.Advance(2500);
    std::string error;
    ASSERT_TRUE(session.Finish(&error)) << error;
  }
  SessionLog stored;
  std::string why;
  ASSERT_EQ(ReadSessionFile(dir_ + "/session.lws", &stored, &why), SessionRead::Read) << why;
  // Woken from its memory where this program can, else by replay; the two go on alike.
  auto wake = [&](bool keepState, bool* fromState) {
    SessionLog log = stored;
    if (!keepState) log.state.clear();
    EXPECT_TRUE(WriteSessionFile(dir_ + "/session.lws", log, &why)) << why;
    Session session;
    Start(&session, Interactive());
    *fromState = session.WokeFromStoredState();
    for (int64_t ms = 100; ms <= 1500; ms += 100) {
      session.Advance(ms);
      if (ms == 500) session.Post(Input(device::InputKind::RollDown));
    }
    const std::pair<uint64_t, device::DisplayImage> result{session.StateHash(), session.Picture()};
    std::string error;
    EXPECT_TRUE(session.Finish(&error)) << error;
    return result;
  };
  bool fromState = false, replayed = true;
  const auto woken = wake(true, &fromState);
  const auto replay = wake(false, &replayed);
  EXPECT_FALSE(replayed);
  if (device::Device(device::DeviceConfig{.ownMemory = true}).MemoryIdentity().empty()) {
    EXPECT_TRUE(stored.state.empty()) << "a build that cannot restore keeps no state";
  } else {
    EXPECT_FALSE(stored.state.empty());
    EXPECT_TRUE(fromState);
  }
  EXPECT_EQ(woken.first, replay.first);
  EXPECT_EQ(woken.second, replay.second);
}

// What the host allocated never lies in the handheld's memory (a string moved in keeps the host's
// storage): after a game with files, a save and a load, no word of the heap points into the
// host's own heap.
TEST_F(SessionTest, TheHandheldsMemoryHoldsNoAddressOfTheHostsHeap) {
  Session session;
  Start(&session, Interactive());
  device::Region* region = device::ImplForTests(session.Device()).MemoryRegion();
  if (region == nullptr || !device::Region::SnapshotsWork()) GTEST_SKIP();
  int64_t ms = 0;
  for (int i = 0; i < 3; ++i) {
    session.Advance(ms += 200);
    session.Post(Input(device::InputKind::Click));
  }
  for (int i = 0; i < 40; ++i) {
    session.Advance(ms += 100);
    session.Post(Input(i % 7 == 0 ? device::InputKind::Click : device::InputKind::RollDown));
  }
  ASSERT_TRUE(session.Save("h"));
  session.Advance(ms += 500);
  ASSERT_TRUE(session.Load("h"));
  session.Advance(ms += 500);
  region = device::ImplForTests(session.Device()).MemoryRegion();
  const auto low = reinterpret_cast<uintptr_t>(&end);  // the program's heap starts after it
  const auto high = reinterpret_cast<uintptr_t>(sbrk(0));
  device::RegionImage image;  // read through a snapshot, which sees past ASan's poison
  region->Snapshot(&image);
  std::vector<size_t> found;
  for (size_t at = 0; at + 8 <= image.heapBytes; at += 8) {
    uint64_t word;
    std::memcpy(&word, image.bytes.data() + at, 8);
    if (word >= low && word < high) found.push_back(at);
  }
  EXPECT_TRUE(found.empty()) << found.size() << " words, the first at " << found.front();
}

}  // namespace
