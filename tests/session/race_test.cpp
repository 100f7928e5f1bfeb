// Races and kept runs with the game: the ghost is the headless run of its file tick for tick,
// the notes say who is ahead by the two runs' own times, a finished game is kept as a script
// that replays to the same finish, and the best is replaced only by a faster whole game.
// The game's module has one set of data in a process, as on the handheld: one of its handhelds
// is on at a time, so each headless run here ends before the next begins.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/script/script.h"
#include "host/session/ghost.h"
#include "host/session/race_files.h"
#include "host/session/run_keeper.h"
#include "host/session/script_player.h"
#include "host/session/session.h"
#include "platform/module.h"
#include "tests/support/full_disk.h"

namespace {

Script Load(const std::string& path) {
  Script script;
  std::string error;
  EXPECT_TRUE(LoadScript(path, &script, &error)) << error;
  return script;
}

Script Route(const std::string& name) {
  std::string path;
  std::string error;
  EXPECT_TRUE(RaceFile(name, "", &path, &error)) << error;
  return Load(path);
}

SessionSetup SetupFor(const Script& script) {
  SessionSetup setup;
  setup.module = &RimModuleHeader;
  setup.presets = ScriptPresets(script);
  return setup;
}

// A script played headless, as the headless host plays it, with its marks and pictures.
struct Headless {
  explicit Headless(const Script& script, SessionSetup setup) : player(session, script, {}) {
    std::string error;
    EXPECT_TRUE(session.Prepare(setup, &error)) << error;
    EXPECT_TRUE(session.PowerOn(0, &error)) << error;
  }
  explicit Headless(const Script& script) : Headless(script, SetupFor(script)) {}
  // The session tick of the first mark of `kind`, -1 when none up to `limit`.
  int64_t TickOf(RunMark kind, int64_t limit = 20000) {
    player.PlayTo(limit);
    for (const RunEvent& e : session.RunEvents())
      if (e.at.mark == kind) return e.ms / device::kTickMs;
    return -1;
  }
  int64_t RunMsOf(RunMark kind, int32_t level = 0, int64_t limit = 20000) {
    player.PlayTo(limit);
    for (const RunEvent& e : session.RunEvents())
      if (e.at.mark == kind && (level == 0 || e.at.level == level)) return e.runMs;
    return -1;
  }
  Session session;
  ScriptPlayer player;
};

// The same script started `delay` ticks later: every event moved on.
Script Delayed(Script script, int64_t delay) {
  for (ScriptEvent& e : script.events) e.tick += delay;
  return script;
}

// The picture a headless run of `script` shows at session tick `tick`.
device::DisplayImage PictureAt(const Script& script, int64_t tick) {
  Headless run(script);
  run.player.PlayTo(tick);
  return run.session.Picture();
}

TEST(RaceTest, TheGhostIsTheHeadlessRunOfItsFileTickForTick) {
  const Script route = Route("fastest-1-2");
  const int64_t ghostStart = Headless(route).TickOf(RunMark::Start);
  const int64_t ghostDone = Headless(route).TickOf(RunMark::LevelDone);
  ASSERT_GT(ghostStart, 0);
  ASSERT_GT(ghostDone, ghostStart);
  // The player starts the same level 57 ticks later than the ghost did and plays on; after its
  // end and what follows, the ghost stands.
  const int64_t playerStart = ghostStart + 57;
  const int64_t end = ghostDone - ghostStart + kGhostTailTicks;
  const int64_t runTicks[] = {0, 1, 95, 700, end - 1, end, end + 1, end + 900};
  std::vector<device::DisplayImage> expected;
  for (int64_t t : runTicks) expected.push_back(PictureAt(route, ghostStart + std::min(t, end)));
  const device::DisplayImage atStart = PictureAt(route, ghostStart);

  const Script mine = Delayed(route, 57);
  SessionSetup setup = SetupFor(mine);
  setup.race = &route;
  setup.raceName = "fastest-1-2";
  Headless race(mine, setup);
  ASSERT_NE(race.session.Ghost(), nullptr);
  EXPECT_EQ(race.session.Ghost()->splits.EndMs(), (ghostDone - ghostStart) * device::kTickMs);
  // Before the player starts: the ghost at its start.
  race.player.PlayTo(ghostStart + 20);
  EXPECT_EQ(race.session.GhostPicture(), atStart);
  EXPECT_EQ(race.session.RunTick(), -1);
  for (size_t i = 0; i < std::size(runTicks); ++i) {
    race.player.PlayTo(playerStart + runTicks[i]);
    EXPECT_EQ(race.session.GhostPicture(), expected[i]) << "at run tick " << runTicks[i];
    EXPECT_EQ(race.session.RunTick(), runTicks[i]);
  }
}

// The player pauses the game just after the start: the handheld has nothing due, and the ghost
// runs on by the clock, each of its pictures at its own instant, for a host that wakes only when
// Advance says something is due and in the pictures of a GIF alike.
TEST(RaceTest, TheGhostRunsOnWhileThePlayersHandheldHasNothingDue) {
  const Script route = Route("fastest-1-2");
  const int64_t start = Headless(route).TickOf(RunMark::Start);
  ASSERT_GT(start, 0);
  const int64_t paused = start + 60;
  SessionSetup setup = SetupFor(route);
  setup.interactive = true;
  setup.everyPicture = true;
  setup.race = &route;
  setup.raceName = "fastest-1-2";
  Session session;
  std::string error;
  ASSERT_TRUE(session.Prepare(setup, &error)) << error;
  ASSERT_TRUE(session.PowerOn(0, &error)) << error;
  for (const ScriptEvent& e : route.events) {
    if (Script::IsInput(e.kind) && e.tick < start + 50) session.PostAt(e.tick, Script::ToInput(e));
  }
  session.PostAt(start + 50, Script::ToInput({start + 50, ScriptEventKind::Key, 'p'}));
  session.RunToTick(paused);
  session.TakePictures();
  const GhostFilm& ghost = *session.Ghost();

  const int64_t untilMs = (paused + 400) * device::kTickMs;
  int64_t hostMs = paused * device::kTickMs;
  for (int64_t due = session.Advance(hostMs); due >= 0 && due <= untilMs;
       due = session.Advance(hostMs)) {
    ASSERT_GT(due, hostMs);
    hostMs = due;
  }
  EXPECT_GE(hostMs, untilMs - 1000) << "the host is woken for the ghost's pictures";
  EXPECT_EQ(session.Device().NextEventMs(), -1) << "paused: nothing of the player's is due";
  session.Advance(untilMs);
  EXPECT_EQ(session.GhostPicture(), ghost.At(session.RunTick()));
  // Each of the ghost's pictures of the stretch at the instant it appeared.
  const std::vector<SessionPicture> pictures = session.TakePictures();
  size_t seen = 0;
  for (const GhostFilm::Frame& frame : ghost.frames) {
    const int64_t ms = (start + frame.tick) * device::kTickMs;
    if (ms <= paused * device::kTickMs || ms > untilMs) continue;
    ++seen;
    bool shown = false;
    for (const SessionPicture& p : pictures) shown |= p.ms == ms && p.ghost == frame.image;
    EXPECT_TRUE(shown) << "the ghost's picture of run tick " << frame.tick;
  }
  EXPECT_GT(seen, 10u);
  ASSERT_TRUE(session.Finish(&error)) << error;
}

TEST(RaceTest, NotesSayWhoIsAheadByTheRunsOwnTimes) {
  // The whole game raced against the route shipped with it, and against itself.
  const Script fastest = Route("fastest");
  const Script other = Load(LEAPWICK_SOURCE_DIR "/tests/session/slower_whole_game.txt");
  const int64_t fastestMs = Headless(fastest).RunMsOf(RunMark::Finish);
  const int64_t otherMs = Headless(other).RunMsOf(RunMark::Finish);
  const int64_t fastestSplit = Headless(fastest).RunMsOf(RunMark::LevelDone, 1);
  const int64_t otherSplit = Headless(other).RunMsOf(RunMark::LevelDone, 1);
  ASSERT_GT(fastestMs, 0);
  ASSERT_GT(otherMs, 0);
  ASSERT_LT(fastestMs, otherMs) << "the shipped route is the fastest";

  struct Case {
    const Script* mine;
    int64_t delay;
    std::string levelNote;
    std::string finishNote;
  };
  const std::string behind = RunTimeText(otherMs - fastestMs) + " behind the ghost";
  const Case cases[] = {
      {&fastest, 31, "1-1 in " + RunTimeText(fastestSplit) + ": level with the ghost",
       "finished in " + RunTimeText(fastestMs) + ": level with the ghost"},
      {&other, 0,
       "1-1 in " + RunTimeText(otherSplit) + ": " +
           (otherSplit == fastestSplit
                ? std::string("level with the ghost")
                : RunTimeText(std::abs(otherSplit - fastestSplit)) +
                      (otherSplit < fastestSplit ? " ahead of the ghost" : " behind the ghost")),
       "finished in " + RunTimeText(otherMs) + ": " +
           (otherMs == fastestMs ? std::string("level with the ghost") : behind)},
  };
  for (const Case& c : cases) {
    const Script mine = Delayed(*c.mine, c.delay);
    SessionSetup setup = SetupFor(mine);
    setup.race = &fastest;
    setup.raceName = "fastest";
    const int64_t level = Headless(mine).TickOf(RunMark::LevelDone);
    const int64_t finish = Headless(mine).TickOf(RunMark::Finish);
    const int64_t start = Headless(mine).TickOf(RunMark::Start);
    Headless race(mine, setup);
    race.player.PlayTo(level);
    EXPECT_EQ(race.session.Note(), c.levelNote);
    if (c.mine == &other) {
      // The ghost ends first, and says so as it happens.
      race.player.PlayTo(start + fastestMs / device::kTickMs);
      EXPECT_EQ(race.session.Note(),
                "the ghost finished in " + RunTimeText(fastestMs) + ": it is ahead");
    }
    race.player.PlayTo(finish);
    EXPECT_EQ(race.session.Note(), c.finishNote);
  }
}

TEST(RaceTest, EveryShippedRouteRunsToItsEnd) {
  struct Case {
    const char* name;
    int32_t startLevel;
    bool finishes;  // the whole game; a level's route ends when that level is done
  };
  for (const Case& c : {Case{"fastest", 1, true}, Case{"fastest-1-1", 1, false},
                        Case{"fastest-1-2", 2, false}, Case{"fastest-1-3", 3, true}}) {
    GhostFilm film;
    std::string error;
    ASSERT_TRUE(FilmGhost(Route(c.name), c.name, &RimModuleHeader, {}, device::DeviceType::Large,
                          &film, &error))
        << error;
    EXPECT_EQ(film.splits.startLevel, c.startLevel) << c.name;
    EXPECT_EQ(film.splits.finish >= 0, c.finishes) << c.name;
    EXPECT_GE(film.splits.levelDone[c.startLevel], 0) << c.name;
    EXPECT_EQ(film.splits.over, -1) << c.name;
  }
}

TEST(RaceTest, AFileThatStartsNoGameIsRefusedInOneLine) {
  Script idle;
  std::string error;
  ASSERT_TRUE(ParseScript("10 down\n20 up\n", "idle.txt", &idle, &error));
  SessionSetup setup;
  setup.module = &RimModuleHeader;
  setup.race = &idle;
  setup.raceName = "idle.txt";
  Session session;
  EXPECT_FALSE(session.Prepare(setup, &error));
  EXPECT_EQ(error, "idle.txt: the run never starts a game (\"Start Game\" or \"Skip to Level\")");
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class KeptRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("leapwick-runs-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    if (!getenv("KEEP_RUNS")) std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

TEST_F(KeptRunTest, AFinishedGameIsKeptAsAScriptThatReplaysToTheSameFinish) {
  // The player plays the whole game as an interactive host posts it; the kept run, raced,
  // finishes in the time the player took.
  const Script route = Delayed(Route("fastest"), 23);
  SessionSetup setup = SetupFor(route);
  setup.interactive = true;
  setup.keepRuns = true;
  setup.dataDir = dir_.string();
  Headless play(route, setup);
  const int64_t runMs = play.RunMsOf(RunMark::Finish);
  ASSERT_GT(runMs, 0);
  EXPECT_NE(play.session.Note().find("your best run by hand (no assist), kept"), std::string::npos)
      << play.session.Note();
  const std::filesystem::path best = dir_ / "runs" / RunKeeper::kBestName;
  ASSERT_TRUE(std::filesystem::exists(best));
  EXPECT_EQ(KeptRunMs(ReadAll(best)), runMs);
  size_t kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / "runs"))
    kept += entry.path().filename() != RunKeeper::kBestName &&
            entry.path().filename() != RunKeeper::kGoldsName;
  EXPECT_EQ(kept, 1u);

  const Script again = Load(best.string());
  GhostFilm film;
  std::string error;
  ASSERT_TRUE(
      FilmGhost(again, "best", &RimModuleHeader, {}, device::DeviceType::Large, &film, &error))
      << error;
  EXPECT_EQ(film.splits.finish, runMs);
  EXPECT_EQ(film.splits.startLevel, 1);
}

TEST_F(KeptRunTest, ASecondProgramOnTheSessionKeepsNoRunInTheFirstOnesFolder) {
  const Script route = Route("fastest");
  SessionSetup setup = SetupFor(route);
  setup.interactive = true;
  setup.keepRuns = true;
  setup.dataDir = dir_.string();
  setup.sessionPath = (dir_ / "session.lws").string();
  Session first;  // holds the session; its handheld need not be on
  std::string error;
  ASSERT_TRUE(first.Prepare(setup, &error)) << error;
  Headless second(route, setup);
  ASSERT_GT(second.RunMsOf(RunMark::Finish), 0);
  EXPECT_EQ(second.session.Note().find("kept"), std::string::npos) << second.session.Note();
  EXPECT_FALSE(std::filesystem::exists(dir_ / "runs"));
}

// A run finished on a full disk waits and is written when space returns, and so do the golds it
// made (they stand meanwhile: the sum of best is said); what is still not written at the quit is
// said, and the quit fails.
TEST_F(KeptRunTest, ARunFinishedOnAFullDiskIsKeptWhenSpaceReturnsOrSaidAtTheQuit) {
  const Script route = Route("fastest");
  SessionSetup setup = SetupFor(route);
  setup.interactive = true;
  setup.keepRuns = true;
  setup.dataDir = dir_.string();
  for (const bool spaceReturns : {true, false}) {
    SCOPED_TRACE(spaceReturns ? "space returns" : "still full at the quit");
    std::filesystem::remove_all(dir_ / "runs");
    Headless play(route, setup);
    std::string error;
    {
      FullDisk full;
      const int64_t runMs = play.RunMsOf(RunMark::Finish);
      ASSERT_GT(runMs, 0);
      EXPECT_EQ(play.session.Note(), "finished in " + RunTimeText(runMs) +
                                         "; not kept yet: No space left on device; sum of best " +
                                         RunTimeText(runMs));
      play.session.Advance(5000);  // tried again, in vain
      EXPECT_FALSE(std::filesystem::exists(dir_ / "runs" / RunKeeper::kBestName));
      if (!spaceReturns) {
        EXPECT_FALSE(play.session.Finish(&error));
        EXPECT_EQ(error.rfind("the golds are not kept: No space left on device\nleapwick: ", 0), 0u)
            << error;
        const std::string lost = "the finished run of " + RunTimeText(runMs) + " is not kept: ";
        EXPECT_NE(error.find(lost + "cannot write " + (dir_ / "runs").string()), std::string::npos)
            << error;
        EXPECT_NE(error.find("\nleapwick: the best run (" + RunTimeText(runMs) + ") is not kept"),
                  std::string::npos)
            << error;
        continue;
      }
    }
    play.session.Advance(7000);
    EXPECT_EQ(play.session.Note().rfind("the golds are kept now in runs/golds.txt; the run of ", 0),
              0u)
        << play.session.Note();
    EXPECT_NE(ReadAll(dir_ / "runs" / "golds.txt").find("1-3 "), std::string::npos);
    EXPECT_EQ(KeptRunMs(ReadAll(dir_ / "runs" / RunKeeper::kBestName)),
              play.RunMsOf(RunMark::Finish));
    EXPECT_TRUE(play.session.Finish(&error)) << error;
  }
}

TEST_F(KeptRunTest, AWaitingBestIsNotWrittenOverAFasterOne) {
  SessionLog log;
  log.inputs.push_back({10, {device::InputKind::Click, 0}, false});
  RunKeeper keeper(dir_.string());
  RunRecord record;
  record.startLevel = 1;
  record.runMs = 90000;
  {
    FullDisk full;
    EXPECT_EQ(keeper.Keep(log, record, "slow.txt"), "not kept yet: No space left on device");
    EXPECT_EQ(keeper.Retry(), "");
    EXPECT_EQ(keeper.Unwritten().size(), 2u) << "the run and the best";
  }
  log.inputs = {{20, {device::InputKind::Click, 0}, false}};
  record.runMs = 80000;
  EXPECT_EQ(keeper.Keep(log, record, "fast.txt"),
            "your best run by hand (no assist), kept: race it with --race best");
  EXPECT_EQ(keeper.Retry(), "the run of 1:30.00 is kept now in runs/slow.txt");
  EXPECT_FALSE(keeper.Pending());
  EXPECT_EQ(KeptRunMs(ReadAll(dir_ / "runs" / RunKeeper::kBestName)), 80000);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "runs" / "slow.txt"));
}

TEST_F(KeptRunTest, TheBestIsReplacedOnlyByAFasterWholeGame) {
  SessionLog log;
  auto keep = [&](int32_t level, int64_t ms, int64_t tag) {
    log.inputs = {{tag, {device::InputKind::Click, 0}, false}};  // tells the kept files apart
    RunKeeper keeper(dir_.string());
    RunRecord record;
    record.startLevel = level;
    record.runMs = ms;
    return keeper.Keep(log, record, "run-" + std::to_string(tag) + ".txt");
  };
  const std::filesystem::path best = dir_ / "runs" / RunKeeper::kBestName;
  struct Step {
    int32_t level;
    int64_t ms;
    int64_t bestAfter;
  };
  const Step steps[] = {
      {1, 90000, 90000},  // the first whole game is the best
      {1, 95000, 90000},  // a slower one is kept but not the best
      {1, 90000, 90000},  // as fast is not faster
      {2, 30000, 90000},  // from 1-2 is no whole game
      {1, 80000, 80000},  // a faster one is
  };
  int64_t tag = 1;
  for (const Step& step : steps) {
    keep(step.level, step.ms, tag++);
    EXPECT_EQ(KeptRunMs(ReadAll(best)), step.bestAfter) << "after " << step.ms;
  }
  EXPECT_EQ(RunKeeper(dir_.string()).BestMs(), 80000);

  // A handheld powered on to its home screen is not kept: a script cannot start there.
  log.startOnHome = true;
  EXPECT_NE(keep(1, 500, tag++).find("not kept"), std::string::npos);
  EXPECT_EQ(KeptRunMs(ReadAll(best)), 80000);
  log.startOnHome = false;

  // A best whose time cannot be read is never written over.
  std::ofstream(best) << "# edited by hand\n10 click\n";
  EXPECT_NE(keep(1, 1000, tag++).find("left as it is"), std::string::npos);
  EXPECT_EQ(ReadAll(best), "# edited by hand\n10 click\n");
}

}  // namespace
