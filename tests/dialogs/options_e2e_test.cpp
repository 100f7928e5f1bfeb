// The options dialog through the whole program: opened from the main menu, changed with space,
// and what the next start with the same data directory shows.
#include <filesystem>
#include <string>

#include "tests/e2e/headless_run.h"

namespace {

// From the title: the menu opens on "Start Game"; three rolls reach "Options".
const char kOpenOptions[] =
    "10 click\n"
    "11 down\n12 down\n13 down\n"
    "14 click\n";

TEST(OptionsEndToEnd, SavedSwitchesAreShownAfterARestartAndUnsavedOnesAreNot) {
  struct Case {
    const char* name;
    const char* leave;  // after the change at tick 21
    bool kept;
  };
  const Case cases[] = {
      {"save", "22 click\n23 click\n", true},  // the menu opens on "Save"
      {"escape", "22 key esc\n", false},
      {"close", "22 click\n23 down\n24 down\n25 click\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path data = HeadlessRunDir(std::string("options-") + c.name);
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    const std::vector<std::string> dataDir = {"--data-dir", data.string()};

    const HeadlessRun first =
        RunHeadless(std::string("options-first-") + c.name,
                    std::string(kOpenOptions) + "20 shot before\n21 key space\n21 shot changed\n" +
                        c.leave + "300 shot after\n",
                    dataDir);
    ASSERT_EQ(first.status, 0);
    ASSERT_NE(first.shots.at("before"), first.shots.at("changed"));

    const HeadlessRun second =
        RunHeadless(std::string("options-second-") + c.name,
                    std::string(kOpenOptions) + "20 shot reopened\n", dataDir);
    ASSERT_EQ(second.status, 0);
    EXPECT_EQ(second.shots.at("reopened"),
              c.kept ? first.shots.at("changed") : first.shots.at("before"));
  }
}

// Reset Defaults leaves no record at all, so the next start finds an empty database and writes
// the first-run switches again: music off, sounds on.
TEST(OptionsEndToEnd, AfterResetDefaultsARestartTurnsMusicOffAgain) {
  const std::filesystem::path data = HeadlessRunDir("options-reset");
  std::filesystem::remove_all(data);
  std::filesystem::create_directories(data);
  const std::vector<std::string> dataDir = {"--data-dir", data.string()};

  // The menu opens on "Save"; one roll reaches "Reset Defaults".
  const HeadlessRun first =
      RunHeadless("options-reset-first",
                  std::string(kOpenOptions) +
                      "20 shot fresh\n22 click\n23 down\n24 click\n30 shot reset\n31 key esc\n",
                  dataDir);
  ASSERT_EQ(first.status, 0);
  ASSERT_NE(first.shots.at("reset"), first.shots.at("fresh")) << "music shows Yes after the reset";

  const HeadlessRun second = RunHeadless("options-reset-second",
                                         std::string(kOpenOptions) + "20 shot reopened\n", dataDir);
  ASSERT_EQ(second.status, 0);
  EXPECT_EQ(second.shots.at("reopened"), first.shots.at("fresh"));
}

}  // namespace
