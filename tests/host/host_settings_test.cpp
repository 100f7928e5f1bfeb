// The host settings file: a round trip, bad lines with their line and the default they leave,
// and writing the file in one step into a directory that may not exist yet.
#include "host/config/host_settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

TEST(HostSettings, RoundTripsThroughTheFile) {
  HostSettings settings;
  settings.large = {700, 400, 2};
  settings.small = {800, 400, 6};
  settings.hasPosition = true;
  settings.windowX = -1280;  // a display to the left of the main one
  settings.windowY = 20;
  settings.fullscreen = true;
  settings.volume = 0;
  std::vector<std::string> warnings;
  EXPECT_EQ(ParseHostSettings(FormatHostSettings(settings), "s", &warnings), settings);
  EXPECT_EQ(ParseHostSettings(FormatHostSettings(HostSettings()), "s", &warnings), HostSettings());
  EXPECT_TRUE(warnings.empty()) << warnings[0];
}

TEST(HostSettings, BadLinesSayTheirLineAndKeepTheDefault) {
  struct Case {
    const char* text;
    const char* warning;
  };
  const Case cases[] = {
      {"volume = 101\n",
       "settings.conf:1: volume must be a whole number from 0 to 100, not '101'; using the "
       "default (100)"},
      {"# set by hand\nvolume = loud\n",
       "settings.conf:2: volume must be a whole number from 0 to 100, not 'loud'; using the "
       "default (100)"},
      {"scale = 0\n",
       "settings.conf:1: scale must be a whole number from 1 to 64, not '0'; using the default "
       "(the largest scale that fits)"},
      {"fullscreen = maybe\n",
       "settings.conf:1: fullscreen must be yes or no, not 'maybe'; using no"},
      {"colour = green\n", "settings.conf:1: unknown setting 'colour'; ignored"},
      {"volume 50\n", "settings.conf:1: not `setting = value`: 'volume 50'; ignored"},
      {"volume = 50\nvolume = 60\n",
       "settings.conf:2: volume is set on line 1 already; this line is ignored"},
      {"window-width = 500\n",
       "settings.conf: window-width and window-height go together; the window fits the screen"},
      {"window-x = 5\n",
       "settings.conf: window-x and window-y go together; the desktop places the window"},
      {"small-window-height = 200\n",
       "settings.conf: small-window-width and small-window-height go together; the window fits "
       "the screen"},
      {"window-width = 500\nwindow-height = -3\n",
       "settings.conf:2: window-height must be a whole number from 1 to 16384, not '-3'; using "
       "the default (the window fits the screen)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> warnings;
    const HostSettings settings = ParseHostSettings(c.text, "settings.conf", &warnings);
    ASSERT_EQ(warnings.size(), 1u) << (warnings.empty() ? "" : warnings[1]);
    EXPECT_EQ(warnings[0], c.warning);
    HostSettings expected;
    if (std::string(c.text).find("volume = 50") == 0) expected.volume = 50;
    EXPECT_EQ(settings, expected);  // nothing half-set
  }
}

TEST(HostSettings, AFileOfManyBadLinesSaysTheFirstFewAndCountsTheRest) {
  std::string text;
  for (int i = 0; i < 20; ++i) text += "colour = green\n";
  text += "volume = 40\nwindow-x = 5\n";
  std::vector<std::string> warnings;
  EXPECT_EQ(ParseHostSettings(text, "settings.conf", &warnings).volume, 40);
  // The five first, the count, then what the file says as a whole.
  ASSERT_EQ(warnings.size(), 7u);
  EXPECT_EQ(warnings[4], "settings.conf:5: unknown setting 'colour'; ignored");
  EXPECT_EQ(warnings[5], "settings.conf: 15 more bad lines, not listed");
  EXPECT_EQ(warnings[6],
            "settings.conf: window-x and window-y go together; the desktop places the window");
}

TEST(HostSettings, AFileFromBeforeTwoSizesGivesItsSizeToTheDisplayItsShapeFits) {
  struct Case {
    const char* text;
    WindowSize large;
    WindowSize small;
  };
  const Case cases[] = {
      {"window-width = 640\nwindow-height = 640\nscale = 4\n", {640, 640, 4}, {}},
      {"window-width = 800\nwindow-height = 400\nscale = 6\n", {}, {800, 400, 6}},
      {"window-width = 700\nwindow-height = 400\n", {}, {700, 400, 0}},  // nearer 2:1 than 1:1
      {"scale = 3\n", {0, 0, 3}, {}},
      // The display's own size wins over the older one.
      {"window-width = 640\nwindow-height = 640\nlarge-window-width = 480\n"
       "large-window-height = 480\n",
       {480, 480, 0},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> warnings;
    const HostSettings settings = ParseHostSettings(c.text, "settings.conf", &warnings);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(settings.large, c.large);
    EXPECT_EQ(settings.small, c.small);
  }
}

TEST(HostSettings, SavedInOneStepAndLoadedBack) {
  const std::string directory =
      ::testing::TempDir() + "leapwick_settings_" + std::to_string(getpid()) + "/a/leapwick";
  std::filesystem::remove_all(directory);
  std::vector<std::string> warnings;
  EXPECT_EQ(LoadHostSettings(directory, &warnings), HostSettings());  // no file: the defaults
  EXPECT_TRUE(warnings.empty());
  HostSettings settings;
  settings.volume = 70;
  settings.large = {320, 320, 2};
  std::string error;
  ASSERT_TRUE(SaveHostSettings(directory, settings, &error)) << error;
  EXPECT_EQ(LoadHostSettings(directory, &warnings), settings);
  EXPECT_TRUE(warnings.empty());
  // Nothing beside it: the temporary was renamed over the file.
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) ++files;
  EXPECT_EQ(files, 1u);

  // A directory where the file should be: one warning, the defaults, and saving says why not.
  std::filesystem::remove(directory + "/settings.conf");
  std::filesystem::create_directory(directory + "/settings.conf");
  EXPECT_EQ(LoadHostSettings(directory, &warnings), HostSettings());
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], directory +
                             "/settings.conf: not a regular file; using the default "
                             "settings; the file is left as it is");
  EXPECT_FALSE(SaveHostSettings(directory, settings, &error));
  EXPECT_FALSE(error.empty());

  // A FIFO there: read as no file, and a save refuses at once instead of waiting for a reader.
  std::filesystem::remove(directory + "/settings.conf");
  ASSERT_EQ(::mkfifo((directory + "/settings.conf").c_str(), 0644), 0);
  // With a reader of its own, a writer that opened it would succeed here rather than block.
  const int reader = ::open((directory + "/settings.conf").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  warnings.clear();
  EXPECT_EQ(LoadHostSettings(directory, &warnings), HostSettings());
  EXPECT_EQ(warnings, std::vector<std::string>{
                          directory + "/settings.conf: not a regular file; using the default "
                                      "settings; the file is left as it is"});
  EXPECT_FALSE(SaveHostSettings(directory, settings, &error));
  EXPECT_EQ(error, "cannot write " + directory + "/settings.conf: a FIFO is there, not a file");
  EXPECT_TRUE(std::filesystem::is_fifo(directory + "/settings.conf"));
  ::close(reader);

  // A byte-order mark before the first line is skipped.
  std::filesystem::remove(directory + "/settings.conf");
  std::ofstream(directory + "/settings.conf") << "\xEF\xBB\xBFvolume = 30\n";
  warnings.clear();
  EXPECT_EQ(LoadHostSettings(directory, &warnings).volume, 30);
  EXPECT_TRUE(warnings.empty()) << warnings[0];

  // A file too long to read holds the player's settings still: the run has the defaults, and
  // keeping them at close leaves the file as it was.
  std::string large = "volume = 50\n";
  large += std::string((1 << 20) - large.size(), '#') + "\n";
  std::ofstream(directory + "/settings.conf") << large;
  warnings.clear();
  EXPECT_EQ(LoadHostSettings(directory, &warnings), HostSettings());
  EXPECT_EQ(warnings,
            std::vector<std::string>{directory + "/settings.conf: longer than 1 MiB; using the "
                                                 "default settings; the file is left as it is"});
  EXPECT_FALSE(SaveHostSettings(directory, settings, &error));
  EXPECT_EQ(error, directory + "/settings.conf: longer than 1 MiB; it is left as it is");
  std::ifstream in(directory + "/settings.conf", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), large);
  std::filesystem::remove_all(::testing::TempDir() + "leapwick_settings_" +
                              std::to_string(getpid()));
}

TEST(HostSettings, ConfigDirFollowsXdgThenHome) {
  const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
  const char* savedHome = std::getenv("HOME");
  // Copied before the first setenv, which may invalidate what getenv returned. After that the raw
  // pointers serve only to tell set from unset.
  const std::string xdg = savedXdg != nullptr ? savedXdg : "";
  const std::string home = savedHome != nullptr ? savedHome : "";
  setenv("XDG_CONFIG_HOME", "/x/config", 1);
  setenv("HOME", "/home/p", 1);
  EXPECT_EQ(ConfigDir(), "/x/config/leapwick");
  setenv("XDG_CONFIG_HOME", "relative", 1);  // the XDG rules ignore a relative path
  EXPECT_EQ(ConfigDir(), "/home/p/.config/leapwick");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(ConfigDir(), "/home/p/.config/leapwick");
  // With neither variable there is no base directory, and the answer is an empty string rather
  // than a relative path.
  unsetenv("HOME");
  EXPECT_EQ(ConfigDir(), "");
  // Both variables are unset by now, so one that was missing at the start needs no further step.
  if (savedXdg != nullptr) setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
  if (savedHome != nullptr) setenv("HOME", home.c_str(), 1);
}

}  // namespace
