// The headless host racing: its pictures are the player's screen and the ghost's side by side,
// the ghost's the headless run of its file; a race that cannot be found or read is one line and
// status 2.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "host/media/side_by_side.h"
#include "tests/e2e/headless_run.h"
#include "tests/host/display_fixture.h"
#include "tests/host/gif_reader.h"

namespace {

Frame Columns(const Frame& frame, int32_t from, int32_t width) {
  Frame part{width, frame.height, {}};
  for (int32_t y = 0; y < frame.height; ++y)
    for (int32_t x = 0; x < width; ++x) part.black.push_back(frame.At(from + x, y));
  return part;
}

std::string Route(const std::string& name) {
  std::ifstream in(std::string(LEAPWICK_BINARY_DIR) + "/share/leapwick/routes/" + name + ".txt");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Race, ShotsAreBothScreensAndTheGhostsIsItsFilesHeadlessRun) {
  // The player starts a game on the same ticks as the route does and then stands still.
  const std::string mine = "10 click\n20 click\n400 shot a\n1300 shot b\n";
  const std::string gifPath = (HeadlessRunDir("race") / "race.gif").string();
  const HeadlessRun race = RunHeadless("race", mine, {"--race", "fastest", "--gif", gifPath});
  const HeadlessRun alone = RunHeadless("race_alone", mine);
  ASSERT_EQ(race.status, 0);
  for (const auto& [shot, tick] : {std::pair{"a", "400"}, std::pair{"b", "1300"}}) {
    const Frame ghost = RunHeadless("race_ghost", Route("fastest"), {"--until", tick}).final;
    const Frame& both = race.shots.at(shot);
    ASSERT_EQ(both.width, 160 + kSideBySideGap + 160) << shot;
    EXPECT_EQ(Columns(both, 0, 160), alone.shots.at(shot)) << shot;
    EXPECT_EQ(Columns(both, 160 + kSideBySideGap, 160), ghost) << shot;
    EXPECT_NE(Columns(both, 0, 160), Columns(both, 160 + kSideBySideGap, 160)) << shot;
  }
  EXPECT_EQ(race.final.width, 160 + kSideBySideGap + 160);
  // The GIF is the two screens too, its last picture the final one.
  const Gif gif = ReadGif(ReadFileBytes(gifPath));
  ASSERT_EQ(gif.width, race.final.width);
  ASSERT_EQ(gif.height, race.final.height);
  ASSERT_FALSE(gif.canvases.empty());
  EXPECT_EQ(gif.canvases.back(), race.final.black);
}

TEST(Race, ARaceThatCannotBeFoundIsOneLineAndStatusTwo) {
  struct Case {
    std::vector<std::string> options;
    std::string message;
  };
  const Case cases[] = {
      {{"--race", "/nonexistent/run.txt"}, "leapwick: /nonexistent/run.txt: cannot read:"},
      {{"--race", "best"}, "leapwick: --race best: no data directory keeps runs here"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    const HeadlessRun run = RunHeadless("race_bad", "10 click\n", c.options);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

TEST(Race, ARaceFileThatIsNoFileIsRefusedAtOnceByWhatItIs) {
  // A FIFO would wait for a writer for ever, a link to /dev/zero never end: each is said in one
  // line before anything is read, as the session and the settings refuse them.
  const std::filesystem::path dir = HeadlessRunDir("race_not_a_file");
  const std::filesystem::path best = dir / "data" / "runs" / "best.txt";
  struct Case {
    const char* what;
    std::function<void()> make;
    std::vector<std::string> options;
    std::string message;
  };
  const std::vector<std::string> raceBest = {"--data-dir", (dir / "data").string(), "--race",
                                             "best"};
  const std::string fifo = (dir / "run.fifo").string();
  const Case cases[] = {
      {"best.txt a FIFO", [&] { ASSERT_EQ(::mkfifo(best.c_str(), 0600), 0); }, raceBest,
       "--race best: " + best.string() + ": a FIFO, not a file"},
      {"best.txt a directory", [&] { std::filesystem::create_directory(best); }, raceBest,
       "--race best: " + best.string() + ": a directory, not a file"},
      {"best.txt a link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", best); },
       raceBest, "--race best: " + best.string() + ": a character device, not a file"},
      {"best.txt empty", [&] { std::ofstream{best}; }, raceBest,
       best.string() + ": no run to race in it"},
      {"a FIFO named",
       [&] { ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0); },
       {"--race", fifo},
       "--race " + fifo + ": a FIFO, not a file"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(best.parent_path());
    c.make();
    ::testing::internal::CaptureStderr();
    const HeadlessRun run = RunHeadless("race_not_a_file_run", "10 click\n", c.options);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.status, 2) << c.what;
    EXPECT_EQ(err.rfind("leapwick: " + c.message, 0), 0u) << c.what << ": " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what << ": " << err;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
