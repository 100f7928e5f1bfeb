// The key table: the key file's lines, the names each place knows, --keys output read back, and
// the lookup rules the hosts share.
#include "host/config/key_bindings.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/config/config_text.h"
#include "host/config/host_config.h"

namespace {

using device::InputKind;

// Gives what a key does as text, so the tests can compare it with a literal. A key with no entry
// in the table comes out as "(not bound)", which is not the same as "none": after "right = none"
// the key has a binding, and that binding does nothing.
std::string Bound(const KeyBindings& keys, KeyPlace place, const std::string& key) {
  const KeyAction* action = keys.Find(place, key);
  return action == nullptr ? "(not bound)" : ActionName(*action);
}

// Each row merges one small file over fresh defaults, then checks both the resulting action and
// the exact warning. A row for a bad line names a key whose state shows that nothing changed:
// after "F10 = jump", F10 must still give "home".
TEST(KeyBindings, KeyFileLinesBindOrWarnAndKeepTheDefault) {
  struct Case {
    const char* text;
    KeyPlace place;
    const char* key;
    const char* action;   // what `key` does after the merge
    const char* warning;  // the one warning, or "" for none
  };
  // The rows with "=" pin where a line is split. "Ctrl+==key =" means the key Ctrl+= and the
  // action "key =", so neither the first nor the last "=" will do as the separator. Window names
  // match in any case, while terminal letters are separate keys, so binding q leaves Q unbound. In
  // the last row each unprintable byte is shown as one question mark. The expected text is broken
  // between the two marks because two of them followed by a single quote form a trigraph in older
  // C++ standards.
  const Case cases[] = {
      {"[window]\nJ = roll-down\n", KeyPlace::Window, "J", "roll-down", ""},
      {"[window]\nj=roll-down\n", KeyPlace::Window, "J", "roll-down", ""},  // a key, not a letter
      {"[Window]\n  right   =   none  \n", KeyPlace::Window, "Right", "none", ""},
      {"[window]\nctrl+alt+keypad + = volume-up\n", KeyPlace::Window, "Ctrl+Alt+Keypad +",
       "volume-up", ""},
      {"[window]\n= = key =\n", KeyPlace::Window, "=", "key =", ""},
      {"[window]\nCtrl+= = volume-up\n", KeyPlace::Window, "Ctrl+=", "volume-up", ""},
      {"[window]\nCtrl+==key =\n", KeyPlace::Window, "Ctrl+=", "key =", ""},
      {"[terminal]\nCtrl+k = key esc\n", KeyPlace::Terminal, "Ctrl+K", "key esc", ""},
      {"[terminal]\nQ = key space\n", KeyPlace::Terminal, "Q", "key space", ""},
      {"[terminal]\nq = click\n", KeyPlace::Terminal, "Q", "(not bound)", ""},  // two keys
      {"[controller]\nb = home\n", KeyPlace::Controller, "b", "home", ""},
      {"# only a comment\n\n   \n[window]\n# F10 = quit\n", KeyPlace::Window, "F10", "home", ""},
      {"[window]\r\nF2 = screenshot\r\n", KeyPlace::Window, "F2", "screenshot", ""},
      // Bad lines: one message naming the file and the line, and the default stays.
      {"[window]\nF13 = home\nBogus = click\n", KeyPlace::Window, "Bogus", "(not bound)",
       "keys.conf:3: unknown window key 'Bogus'; the default stays"},
      {"[window]\nF10 = jump\n", KeyPlace::Window, "F10", "home",
       "keys.conf:2: unknown action 'jump' (roll-down, roll-up, click, home, key NAME, none or a "
       "command such as quit); the default stays"},
      {"[window]\nF10 = key enter\n", KeyPlace::Window, "F10", "home",
       "keys.conf:2: unknown action 'key enter' (roll-down, roll-up, click, home, key NAME, none "
       "or a command such as quit); the default stays"},
      {"[window]\nF2 = quit\n\nf2 = click\n", KeyPlace::Window, "F2", "quit",
       "keys.conf:4: F2 is bound on line 2 already; this line is ignored"},
      {"F10 = quit\n", KeyPlace::Window, "F10", "home",
       "keys.conf:1: a binding before any [window], [controller] or [terminal] line"},
      {"[window]\nF10 quit\n", KeyPlace::Window, "F10", "home",
       "keys.conf:2: not KEY = ACTION: 'F10 quit'"},
      {"[keyboard]\nF10 = quit\nF11 = quit\n", KeyPlace::Window, "F10", "home",
       "keys.conf:1: unknown section 'keyboard' (window, controller or terminal); its lines are "
       "skipped"},
      {"[terminal]\nCtrl+C = click\n", KeyPlace::Terminal, "Ctrl+C", "(not bound)",
       "keys.conf:2: unknown terminal key 'Ctrl+C'; the default stays"},  // it always quits
      {"[terminal]\nAlt+x = click\n", KeyPlace::Terminal, "x", "(not bound)",
       "keys.conf:2: unknown terminal key 'Alt+x'; the default stays"},
      {"[controller]\nRight = click\n", KeyPlace::Controller, "dpright", "roll-down",
       "keys.conf:2: unknown controller key 'Right'; the default stays"},
      {"[window]\n\xff\xfe = click\n", KeyPlace::Window, "Return", "click",
       "keys.conf:2: unknown window key '?"
       "?'; the default stays"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Built anew for each row, since Merge changes the table in place and a binding from one row
    // would otherwise show up in the next.
    KeyBindings keys = KeyBindings::Defaults();
    std::vector<std::string> warnings;
    keys.Merge(c.text, "keys.conf", &warnings);
    EXPECT_EQ(Bound(keys, c.place, c.key), c.action);
    if (c.warning[0] == '\0') {
      // The message after << is evaluated only when the check fails, so warnings[0] is never read
      // from an empty vector.
      EXPECT_TRUE(warnings.empty()) << warnings[0];
    } else {
      // F13 in the first bad case is a real key: only the line after it is wrong.
      ASSERT_EQ(warnings.size(), 1u);
      // The size check above returns from the test on failure, which keeps this index valid.
      // Exactly one warning also matters for the unknown section: its two lines are skipped
      // without messages of their own.
      EXPECT_EQ(warnings[0], c.warning);
    }
  }
}

TEST(KeyBindings, AFileOfManyBadLinesSaysTheFirstFewAndCountsTheRest) {
  // Six bad lines are all said; twenty thousand are not twenty thousand messages. The good lines
  // among them bind as ever.
  for (const int bad : {6, 20000}) {
    std::string text = "[window]\nF10 = quit\n";
    for (int i = 0; i < bad; ++i) text += "F10 quit\n";
    KeyBindings keys = KeyBindings::Defaults();
    // Merge appends to what the caller passes in. The entry already there must survive and must
    // not count towards the limit on listed lines.
    std::vector<std::string> warnings = {"an earlier file's"};
    keys.Merge(text, "keys.conf", &warnings);
    EXPECT_EQ(Bound(keys, KeyPlace::Window, "F10"), "quit");
    // The leading 1 is the earlier entry. Six bad lines give six messages; 20000 give the first
    // kBadLinesSaid and one more line with the count.
    ASSERT_EQ(warnings.size(), 1u + (bad == 6 ? 6 : kBadLinesSaid + 1));
    EXPECT_EQ(warnings[0], "an earlier file's");
    EXPECT_EQ(warnings[5], "keys.conf:7: not KEY = ACTION: 'F10 quit'");
    if (bad > 6) {
      // 20000 bad lines less the five listed leave 19995.
      EXPECT_EQ(warnings.back(), "keys.conf: 19995 more bad lines, not listed");
    }
  }
}

TEST(KeyBindings, AFileLineChangesOnlyItsKey) {
  KeyBindings keys = KeyBindings::Defaults();
  std::vector<std::string> warnings;
  keys.Merge("[window]\nReturn = home\n", "k", &warnings);
  const KeyBindings defaults = KeyBindings::Defaults();
  // A line for a key that is already in the table replaces its action and adds no entry. The loop
  // below depends on this, as it compares the two tables index by index.
  ASSERT_EQ(keys.All().size(), defaults.All().size());
  for (size_t i = 0; i < keys.All().size(); ++i) {
    const KeyBinding& binding = keys.All()[i];
    // The place has to be checked too, because the terminal has a Return of its own.
    if (binding.key == "Return" && binding.place == KeyPlace::Window) {
      EXPECT_EQ(ActionName(binding.action), "home");
    } else {
      EXPECT_EQ(binding.action, defaults.All()[i].action) << binding.key;
    }
  }
  // The terminal's Return is a key of its own.
  EXPECT_EQ(Bound(keys, KeyPlace::Terminal, "Return"), "click");
}

TEST(KeyBindings, PrintedTableReadsBackToTheSameTable) {
  KeyBindings keys = KeyBindings::Defaults();
  std::vector<std::string> warnings;
  // Picks bindings that are hard to print: "=" as key and as character, a backslash, a modified
  // key, and a key set to none. "Right = none" must be written out, or reading the text over the
  // defaults would bring roll-down back.
  keys.Merge(
      "[window]\nJ = roll-down\nRight = none\n= = key =\nCtrl+= = key =\nShift+F5 = key P\n"
      "[terminal]\n"
      "Tab = key bksp\n\\ = key \\\n[controller]\nleftshoulder = screenshot\n",
      "k", &warnings);
  const std::string printed = keys.Format();
  // Starts from the defaults, not from an empty table, as a key file does when it is loaded.
  KeyBindings again = KeyBindings::Defaults();
  again.Merge(printed, "printed", &warnings);
  // The same vector went through both merges, so this covers the hand-written lines as well as the
  // printed ones.
  EXPECT_TRUE(warnings.empty()) << warnings[0];
  ASSERT_EQ(again.All().size(), keys.All().size()) << printed;
  for (size_t i = 0; i < keys.All().size(); ++i) {
    EXPECT_EQ(again.All()[i].key, keys.All()[i].key);
    EXPECT_EQ(again.All()[i].place, keys.All()[i].place);
    EXPECT_EQ(again.All()[i].action, keys.All()[i].action) << keys.All()[i].key;
  }
  // Every command the hosts have is listed for the person who edits the file.
  for (const char* command :
       {"quit", "controls", "fullscreen", "screenshot", "volume-up", "volume-down", "suspend"}) {
    // The commands stand in lines that begin with "#", which Merge skips, so the list does not
    // disturb reading the output back.
    EXPECT_NE(printed.find(std::string("#   ") + command), std::string::npos) << command;
  }
}

TEST(KeyBindings, ModifiedKeysFallBackToThePlainKey) {
  KeyBindings keys = KeyBindings::Defaults();
  std::vector<std::string> warnings;
  keys.Merge("[window]\nKeypad + = volume-up\n", "k", &warnings);
  // Goes through LookUpKey, which falls back to the plain key, where Bound uses Find on the table
  // itself.
  auto look = [&keys](KeyPlace place, const std::string& name) {
    const KeyAction* action = LookUpKey(keys, place, name);
    return action == nullptr ? std::string("-") : ActionName(*action);
  };
  EXPECT_EQ(look(KeyPlace::Window, "Ctrl+Up"), "volume-up");  // its own binding
  EXPECT_EQ(look(KeyPlace::Window, "Shift+Right"), "roll-down");
  EXPECT_EQ(look(KeyPlace::Window, "Alt+Return"), "fullscreen");
  EXPECT_EQ(look(KeyPlace::Window, "Ctrl+Alt+Shift+Left"), "roll-up");
  // The key's own name ends in "+", so taking off the modifier must leave "Keypad +" whole.
  EXPECT_EQ(look(KeyPlace::Window, "Shift+Keypad +"), "volume-up");
  EXPECT_EQ(look(KeyPlace::Window, "Ctrl+P"), "-");
  EXPECT_EQ(look(KeyPlace::Terminal, "Ctrl+Right"), "roll-down");
  EXPECT_EQ(look(KeyPlace::Terminal, "p"), "-");  // types itself
}

TEST(KeyBindings, ControlsDescribeEachActionOnceWithItsKeys) {
  const std::vector<std::string> lines = KeyBindings::Defaults().Describe(KeyPlace::Terminal);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Right, Down, Wheel Down: roll down (forward)");
  // Compares whole lines, so "Ctrl+Q: quit" also proves that no other terminal key is listed for
  // quit.
  auto has = [&lines](const std::string& line) {
    for (const std::string& l : lines) {
      if (l == line) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("Ctrl+O: the Home key"));
  EXPECT_TRUE(has("Ctrl+Q: quit"));
  EXPECT_TRUE(has("F1: show these controls"));
}

// The player's papers name every action a key file takes, as `--keys` prints them: the manual
// in backquotes, the manual page in bold with its dashes escaped.
TEST(KeyBindings, TheManualAndTheManualPageNameEveryAction) {
  // A file that cannot be opened gives an empty string, which the two ASSERT_FALSE checks below
  // catch before any search.
  auto read = [](const std::string& path) {
    std::ifstream file(std::string(LEAPWICK_SOURCE_DIR) + "/" + path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  };
  const std::string manual = read("docs/MANUAL.md");
  const std::string page = read("data/leapwick.6.in");
  ASSERT_FALSE(manual.empty());
  ASSERT_FALSE(page.empty());
  std::vector<std::string> names = {"roll-down", "roll-up", "click", "home", "none"};
// The host commands come from the shared macro list, so a command added there is looked for in
// both papers without a change here. The five names above are not commands and are written by
// hand.
#define LEAPWICK_COMMAND_NAME(id, name, what) names.push_back(name);
  LEAPWICK_HOST_COMMANDS(LEAPWICK_COMMAND_NAME)
#undef LEAPWICK_COMMAND_NAME
  for (const std::string& name : names) {
    EXPECT_NE(manual.find("`" + name + "`"), std::string::npos) << name;
    std::string escaped;
    for (char c : name) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(page.find(escaped), std::string::npos) << name;
  }
}

TEST(KeyBindings, VolumeStepsByTensWithinRange) {
  EXPECT_EQ(SteppedVolume(100, true), 100);
  EXPECT_EQ(SteppedVolume(100, false), 90);
  EXPECT_EQ(SteppedVolume(0, false), 0);
  EXPECT_EQ(SteppedVolume(0, true), 10);
  // A step goes to the next multiple of ten, not ten further: 45 goes up to 50, not 55, and down
  // to 40, not 35.
  EXPECT_EQ(SteppedVolume(45, true), 50);  // a stored 45 lands on the steps
  EXPECT_EQ(SteppedVolume(45, false), 40);
  HostSettings stored;
  stored.volume = 40;
  HostOptions options;
  EXPECT_EQ(StartingVolume(options, stored), 40);  // no --volume: the kept one
  options.volume = 0;
  // Zero is a volume the player may ask for, so a separate flag, not the value, says that the
  // option was given.
  options.volumeGiven = true;
  EXPECT_EQ(StartingVolume(options, stored), 0);  // --volume: for this run
}

// Returns the file's bytes unchanged, or an empty string if it cannot be opened.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(KeysOption, PrintsTheDefaultsMergedWithTheFileAndSaysWhatIsWrong) {
  // The process id keeps test runs that happen at the same time out of each other's directory.
  const std::string dir = ::testing::TempDir() + "leapwick_keys_option_" + std::to_string(getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/leapwick");
  std::ofstream(dir + "/leapwick/keys.conf") << "[window]\nJ = roll-down\nF10 = jump\n";
  // Sets the variable for this one command, leaving the test's own environment alone. The quotes
  // let the paths contain spaces, and the two streams go to separate files so that each can be
  // compared in full.
  const std::string command = "XDG_CONFIG_HOME='" + dir + "' '" + LEAPWICK_TESTHOST +
                              "' --keys > '" + dir + "/out.txt' 2> '" + dir + "/err.txt'";
  const int raw = std::system(command.c_str());
  // std::system returns a wait status, and WEXITSTATUS means something only if the program exited
  // normally.
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0);
  EXPECT_EQ(ReadText(dir + "/err.txt"),
            "leapwick: " + dir +
                "/leapwick/keys.conf:3: unknown action 'jump' (roll-down, roll-up, click, home, "
                "key NAME, none or a command such as quit); the default stays\n");
  const std::string printed = ReadText(dir + "/out.txt");
  // Leaves out the bad F10 line, so equal output shows that the line had no effect on the table.
  KeyBindings expected = KeyBindings::Defaults();
  std::vector<std::string> warnings;
  expected.Merge("[window]\nJ = roll-down\n", "k", &warnings);
  EXPECT_EQ(printed, expected.Format());
  // The newlines on both sides make this match a whole line, not the tail of a longer key name.
  EXPECT_NE(printed.find("\nJ = roll-down\n"), std::string::npos);
  EXPECT_NE(printed.find("\nF10 = home\n"), std::string::npos);

  // A byte-order mark (as some editors write) before the first section is no fault.
  std::ofstream(dir + "/leapwick/keys.conf") << "\xEF\xBB\xBF[window]\nJ = roll-down\n";
  // Runs the same command again; the shell's ">" empties both files first, so nothing from the
  // first run remains in them.
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadText(dir + "/err.txt"), "");
  EXPECT_EQ(ReadText(dir + "/out.txt"), expected.Format());

  // Standard output on a full disk: one line and a failing status, not an empty file and 0.
  const std::string full = "XDG_CONFIG_HOME='" + dir + "' '" + LEAPWICK_TESTHOST +
                           "' --keys > /dev/full 2> '" + dir + "/err.txt'";
  // Every write to /dev/full fails with ENOSPC, whose system message is the text expected below.
  const int failed = std::system(full.c_str());
  ASSERT_TRUE(WIFEXITED(failed));
  EXPECT_EQ(WEXITSTATUS(failed), 1);
  EXPECT_EQ(ReadText(dir + "/err.txt"),
            "leapwick: cannot write to standard output: No space left on device\n");
  std::filesystem::remove_all(dir);
}

}  // namespace
