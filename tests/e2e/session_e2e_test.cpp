// Save, load, rewind and sessions played through the headless host: a loaded state goes on as
// the saved one did, a rewind shows what was there, and a session stopped and woken goes on as
// one run straight through. Each on both displays.
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "render/pictures.h"
#include "tests/e2e/headless_run.h"

namespace {

namespace fs = std::filesystem;

class Sessions : public ::testing::TestWithParam<const char*> {
 protected:
  bool Small() const { return std::string(GetParam()) == "small"; }
  std::string Name(const std::string& base) const { return base + "_" + GetParam(); }
  HeadlessRun Run(const std::string& name, const std::string& script,
                  std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), {"--device", GetParam()});
    HeadlessRun run = RunHeadless(Name(name), script, extra);
    EXPECT_EQ(run.status, 0) << name;
    return run;
  }
};

INSTANTIATE_TEST_SUITE_P(BothDisplays, Sessions, ::testing::Values("large", "small"));

struct Tone {
  int64_t startMs;
  int32_t frequency;
  int32_t lengthMs;
  bool operator==(const Tone&) const = default;
};

// The tones that start in (fromMs, toMs], with their start moved back by `fromMs`.
std::vector<Tone> TonesIn(const std::vector<std::string>& lines, int64_t fromMs, int64_t toMs) {
  std::vector<Tone> tones;
  for (const std::string& line : lines) {
    Tone t{};
    if (std::sscanf(line.c_str(), "%" SCNd64 " %d %d", &t.startMs, &t.frequency, &t.lengthMs) != 3)
      continue;
    if (t.startMs <= fromMs || t.startMs > toMs) continue;
    t.startMs -= fromMs;
    tones.push_back(t);
  }
  return tones;
}

TEST_P(Sessions, ALoadedStateGoesOnAsTheSavedOneDidTunesIncluded) {
  // The level tune plays from the start of the game; the load comes between two of its notes.
  HeadlessRun run = Run("load",
                        "set music on\nset sounds on\n"
                        "10 click\n20 click\n"
                        "130 down repeat 3 every 10\n"
                        "300 save here\n300 shot saved\n"
                        "310 up repeat 2 every 10\n350 shot saved-50\n"
                        "400 down repeat 5 every 10\n"
                        "600 load here\n600 shot loaded\n"
                        "610 up repeat 2 every 10\n650 shot loaded-50\n"
                        "700 down repeat 5 every 10\n",
                        {"--until", "900"});
  EXPECT_EQ(run.shots.at("loaded"), run.shots.at("saved"));
  EXPECT_EQ(run.shots.at("loaded-50"), run.shots.at("saved-50"));
  EXPECT_NE(run.shots.at("saved-50"), run.shots.at("saved")) << "the hero walks on";
  const std::vector<Tone> afterSave = TonesIn(run.tones, 3000, 5500);
  ASSERT_GE(afterSave.size(), 5u);
  EXPECT_EQ(TonesIn(run.tones, 6000, 8500), afterSave);
}

TEST_P(Sessions, ARewindShowsTheEarlierPictureAcrossALostLife) {
  // Walking into the first walker costs a life at tick 335; the level starts again after it.
  HeadlessRun run = Run("rewind_life",
                        "set music off\n10 click\n20 click\n"
                        "130 down repeat 300 every 10\n"
                        "300 shot before\n350 shot before-50\n"
                        "700 shot after\n700 rewind 4000\n700 shot back\n750 shot back-50\n",
                        {"--until", "800"});
  EXPECT_NE(run.shots.at("after"), run.shots.at("before"));
  EXPECT_EQ(run.shots.at("back"), run.shots.at("before"));
  // The script's walk goes on from the restored handheld exactly as it went the first time.
  EXPECT_EQ(run.shots.at("back-50"), run.shots.at("before-50"));
}

TEST_P(Sessions, ARewindGoesBackAcrossALevelChange) {
  std::ifstream file(std::string(LEAPWICK_SOURCE_DIR) + "/tests/playthroughs/level1.txt");
  std::string script;
  for (std::string line; std::getline(file, line);) {
    if (line.find(" shot ") == std::string::npos) script += line + "\n";
  }
  // The flag at 4510, level 1-2 announced at 4950 and played from about 5050.
  script += "4400 shot level1\n5300 shot level2\n5300 rewind 9000\n5300 shot back\n";
  HeadlessRun run = Run("rewind_level", script, {"--until", "5400"});
  EXPECT_NE(run.shots.at("level2"), run.shots.at("level1"));
  EXPECT_EQ(run.shots.at("back"), run.shots.at("level1"));
}

TEST_P(Sessions, RewindStopsAtTheStartOfWhatIsKnown) {
  HeadlessRun run = Run("rewind_far", "0 shot start\n10 click\n100 rewind 100000\n100 shot back\n");
  EXPECT_EQ(run.shots.at("back"), run.shots.at("start"));
}

TEST_P(Sessions, ASessionStoppedAndWokenGoesOnAsOneRunStraightThrough) {
  const fs::path file = HeadlessRunDir(Name("woken")) += ".lws";
  fs::remove(file);
  const std::string first = "set music on\n10 click\n20 click\n130 down repeat 12 every 10\n";
  Run("sleep", first, {"--until", "300", "--session", file.string()});
  ASSERT_TRUE(fs::exists(file));
  HeadlessRun woken =
      Run("wake", "0 shot w0\n10 down repeat 10 every 10\n10 click\n150 shot w150\n",
          {"--until", "200", "--session", file.string()});
  HeadlessRun straight = Run("straight",
                             first +
                                 "300 shot w0\n310 down repeat 10 every 10\n310 click\n"
                                 "450 shot w150\n",
                             {"--until", "500"});
  EXPECT_EQ(woken.shots.at("w0"), straight.shots.at("w0"));
  EXPECT_EQ(woken.shots.at("w150"), straight.shots.at("w150"));
  // Each wake stores the session again: a third run goes on from the second.
  HeadlessRun again = Run("again", "0 shot w200\n", {"--until", "1", "--session", file.string()});
  straight = Run("straight2", first + "310 down repeat 10 every 10\n310 click\n500 shot w200\n",
                 {"--until", "500"});
  EXPECT_EQ(again.shots.at("w200"), straight.shots.at("w200"));
}

TEST_P(Sessions, SlotsAreFilesInTheDataDirectory) {
  const fs::path data = HeadlessRunDir(Name("slots_data"));
  fs::remove_all(data);
  fs::create_directories(data);
  Run("slots_save", "10 click\n20 click\n200 save a\n200 shot saved\n",
      {"--data-dir", data.string()});
  // Each display keeps slots of its own.
  ASSERT_TRUE(fs::exists(data / (Small() ? "slot-small-a.lws" : "slot-a.lws")));
  EXPECT_FALSE(fs::exists(data / (Small() ? "slot-a.lws" : "slot-small-a.lws")));
  HeadlessRun loaded =
      Run("slots_load", "5 load a\n5 shot loaded\n", {"--data-dir", data.string()});
  const HeadlessRun saved = RunHeadless(Name("slots_save"), "10 click\n20 click\n200 shot saved\n",
                                        {"--device", GetParam()});
  EXPECT_EQ(loaded.shots.at("loaded"), saved.shots.at("saved"));

  // The other display's handheld does not see it: one line, status 1, and it goes on as it was.
  const char* other = Small() ? "large" : "small";
  ::testing::internal::CaptureStderr();
  const HeadlessRun refused =
      RunHeadless(Name("slots_other"), "0 shot before\n5 load a\n5 shot after\n",
                  {"--device", other, "--data-dir", data.string()});
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(said.find("load a: slot a: nothing saved there; the handheld goes on as it is"),
            std::string::npos)
      << said;
  EXPECT_EQ(refused.shots.at("after"), refused.shots.at("before"));
}

// A session file that is not one: one line, a fresh handheld, the file set aside as it was.
TEST(SessionFiles, DamagedOrForeignFilesAreSetAsideAndTheHandheldStartsAfresh) {
  const fs::path dir = HeadlessRunDir("bad_sessions");
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path good = dir / "good.lws";
  RunHeadless("bad_sessions_make", "10 click\n20 click\n",
              {"--until", "200", "--session", good.string()});
  std::ifstream in(good, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(bytes.size(), 20u);
  std::vector<char> flipped = bytes;
  flipped[bytes.size() / 2] ^= 0x10;
  std::vector<char> newer = bytes;
  newer[4] = 9;  // a later version
  const struct {
    const char* what;
    std::vector<char> bytes;
  } cases[] = {
      {"empty", {}},
      {"text", {'h', 'e', 'l', 'l', 'o', '\n'}},
      {"cut short", std::vector<char>(bytes.begin(), bytes.end() - 7)},
      {"a bit flipped", flipped},
      {"a later version", newer},
  };
  for (const auto& c : cases) {
    const fs::path file = dir / "s.lws";
    fs::remove(dir / "s.lws.damaged");
    std::ofstream(file, std::ios::binary).write(c.bytes.data(), std::streamsize(c.bytes.size()));
    testing::internal::CaptureStderr();
    HeadlessRun run =
        RunHeadless("bad_sessions_run", "", {"--until", "10", "--session", file.string()});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(run.final, FrameOf(TitlePictureLarge)) << c.what;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what << ": " << err;
    EXPECT_NE(err.find("s.lws.damaged"), std::string::npos) << c.what << ": " << err;
    std::ifstream aside(dir / "s.lws.damaged", std::ios::binary);
    EXPECT_EQ(std::vector<char>((std::istreambuf_iterator<char>(aside)), {}), c.bytes) << c.what;
    // The run's own session took the place of the damaged one.
    EXPECT_TRUE(fs::exists(file)) << c.what;
  }
}

TEST(SessionFiles, ALoadBeforeAnySaveOfAMemorySlotIsRefused) {
  testing::internal::CaptureStderr();
  HeadlessRun run = RunHeadless("load_first", "10 load a\n20 save a\n");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(err.find(":1: load a comes before any save"), std::string::npos) << err;
}

}  // namespace
