// Whole pictures of the game as a player first sees them, played through the headless host and
// compared with the reviewed PBM files in tests/golden/. With LEAPWICK_UPDATE_GOLDEN set, the
// run writes its pictures there instead, to be looked at before they are committed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/headless_run.h"

namespace {

namespace fs = std::filesystem;

struct GoldenRun {
  const char* name;
  const char* script;
  std::vector<const char*> shots;  // each is compared with tests/golden/<shot>_<device>.pbm
};

const GoldenRun kRuns[] = {
    {"start",
     "1 shot title\n"
     "10 click\n20 click\n"
     "50 shot world\n"
     "120 shot level1\n"
     "205 key P\n"
     "206 shot paused\n",
     {"title", "world", "level1", "paused"}},
    // Escape in play asks whether to keep the game for "Resume Game".
    {"leave", "10 click\n20 click\n130 key esc\n140 shot leave_question\n", {"leave_question"}},
    {"level2", "10 click\n20 down\n30 click\n130 shot level2\n", {"level2"}},
    {"level3", "10 click\n20 down\n25 down\n30 click\n130 shot level3\n", {"level3"}},
    // Walking into the first walker three times; the last announcement says GAME OVER.
    {"game_over",
     "10 click\n20 click\n130 down repeat 300 every 10\n1600 shot game_over\n",
     {"game_over"}},
};

TEST(Golden, PicturesMatchTheReviewedOnes) {
  const bool update = std::getenv("LEAPWICK_UPDATE_GOLDEN") != nullptr;
  const fs::path golden = fs::path(LEAPWICK_SOURCE_DIR) / "tests" / "golden";
  for (const char* device : {"large", "small"}) {
    for (const GoldenRun& run : kRuns) {
      const std::string name = std::string("golden_") + run.name + "_" + device;
      SCOPED_TRACE(name);
      const HeadlessRun result =
          RunHeadless(name, std::string("device ") + device + "\n" + run.script);
      ASSERT_EQ(result.status, 0);
      for (const char* shot : run.shots) {
        const std::string file = std::string(shot) + "_" + device + ".pbm";
        const fs::path written = HeadlessRunDir(name) / "frames" / (std::string(shot) + ".pbm");
        ASSERT_TRUE(fs::exists(written)) << shot;
        if (update) {
          fs::copy_file(written, golden / file, fs::copy_options::overwrite_existing);
          continue;
        }
        ASSERT_TRUE(fs::exists(golden / file)) << file;
        EXPECT_TRUE(result.shots.at(shot) == ReadPbm(golden / file))
            << file << " differs; this run's picture is " << written;
      }
    }
  }
}

}  // namespace
