// Whole playthroughs in the leapwick program's headless host: each level finished from its menu
// entry, and the whole game to its end-of-game message and back to the title. The scripts beside
// this file come from tools/route_finder; every shot they take is compared with its reviewed
// picture in tests/golden/playthroughs/ (LEAPWICK_UPDATE_GOLDEN=1 writes them instead).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/playthroughs/program.h"

namespace {

namespace fs = std::filesystem;

// The names of the script's shots, in order.
std::vector<std::string> ShotsOf(const std::string& script) {
  std::vector<std::string> names;
  std::istringstream in(script);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string tick, event, name;
    if (words >> tick >> event >> name && event == "shot") names.push_back(name);
  }
  return names;
}

struct Playthrough {
  const char* script;
  std::vector<std::string> shots;  // the moments the script must show
  const char* device = "large";    // the small display plays the same route
};

std::string NameOf(const Playthrough& p) {
  std::string name = fs::path(p.script).stem().string();
  if (std::string(p.device) != "large") name += std::string("_") + p.device;
  return name;
}

void PrintTo(const Playthrough& p, std::ostream* out) {
  *out << NameOf(p);
}

class Playthroughs : public ::testing::TestWithParam<Playthrough> {};

TEST_P(Playthroughs, ReachTheirEndAsTheReviewedPicturesShow) {
  const Playthrough& p = GetParam();
  const fs::path script = fs::path(LEAPWICK_SOURCE_DIR) / "tests/playthroughs" / p.script;
  const fs::path golden = fs::path(LEAPWICK_SOURCE_DIR) / "tests/golden/playthroughs";
  const fs::path dir =
      fs::path(::testing::TempDir()) /
      ("playthrough_" + fs::path(p.script).stem().string() + "_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "frames");

  ASSERT_EQ(ShotsOf(ReadFile(script)), p.shots) << script;
  const std::string command = std::string("'") + kProgram + "' --host headless --script '" +
                              script.string() + "' --device " + p.device + " --frames '" +
                              (dir / "frames").string() + "' 2> '" + (dir / "stderr.txt").string() +
                              "'";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << ReadFile(dir / "stderr.txt");
  EXPECT_EQ(ReadFile(dir / "stderr.txt"), "");

  const bool update = std::getenv("LEAPWICK_UPDATE_GOLDEN") != nullptr;
  const std::string prefix = NameOf(p) + "-";
  for (const std::string& shot : p.shots) {
    const fs::path taken = dir / "frames" / (shot + ".pbm");
    const fs::path expected = golden / (prefix + shot + ".pbm");
    ASSERT_TRUE(fs::exists(taken)) << shot;
    if (update) {
      fs::create_directories(golden);
      fs::copy_file(taken, expected, fs::copy_options::overwrite_existing);
      continue;
    }
    ASSERT_TRUE(fs::exists(expected)) << expected;
    EXPECT_TRUE(ReadFile(taken) == ReadFile(expected))
        << shot << " differs from " << expected << "; the run's picture is " << taken;
  }
  if (!HasFailure()) fs::remove_all(dir);
}

// The levels in sequence show the same announcements and flag slides as each level from its
// menu entry, since a level start does not depend on the way it was reached.
INSTANTIATE_TEST_SUITE_P(
    Game, Playthroughs,
    ::testing::Values(Playthrough{"level1.txt", {"world-1-1", "flag-1-1", "world-1-2"}},
                      Playthrough{"level2.txt", {"world-1-2", "flag-1-2", "world-1-3"}},
                      Playthrough{"level3.txt", {"world-1-3", "flag-1-3", "end-message", "title"}},
                      Playthrough{"whole_game.txt",
                                  {"world-1-1", "flag-1-1", "world-1-2", "flag-1-2", "world-1-3",
                                   "flag-1-3", "end-message", "title"}},
                      Playthrough{"whole_game.txt",
                                  {"world-1-1", "flag-1-1", "world-1-2", "flag-1-2", "world-1-3",
                                   "flag-1-3", "end-message", "title"},
                                  "small"}),
    [](const ::testing::TestParamInfo<Playthrough>& param) { return NameOf(param.param); });

}  // namespace
