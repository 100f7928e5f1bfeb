// The dialogs driven by input as a player gives it: what each shows, how each closes, and what
// the options dialog stores.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/about_dialog.h"
#include "dialogs/help_dialog.h"
#include "dialogs/high_score_dialog.h"
#include "dialogs/options_dialog.h"
#include "dialogs/settings_store.h"
#include "platform/rim.h"
#include "tests/dialogs/dialog_run.h"

namespace {

using dialogs_test::DialogRun;

constexpr int32_t kEscape = 27;

// Plays a line of input words, one tick apart from `tick` on: "space", "esc", "click", "down",
// "up", or "wait" (lets 150 ticks pass, for the "Saving..." box).
int64_t Play(DialogRun& run, int64_t tick, const std::vector<std::string>& words) {
  for (const std::string& w : words) {
    // A wait adds no tick of its own beyond the 150. From tick 0, "click", "click", "wait" clicks
    // at ticks 1 and 2 and then runs the device to tick 152.
    if (w == "wait") {
      tick += 150;
      run.RunUntil(tick);
      continue;
    }
    // Counting up before the input means that `tick` names the last tick already used. The
    // returned value can therefore be passed to the next call without two inputs landing on the
    // same tick.
    ++tick;
    if (w == "space") run.Key(tick, ' ');
    if (w == "esc") run.Key(tick, kEscape);
    if (w == "click") run.Click(tick);
    if (w == "down") run.Roll(tick, true);
    if (w == "up") run.Roll(tick, false);
  }
  return tick;
}

// No input is played here. Each dialog is only constructed inside the body, and its title and text
// are copied into strings that outlive it, so the checks can run after the body has returned.
TEST(InformationDialogs, ShowTheirTitleAndText) {
  struct Case {
    const char* title;
    std::vector<std::string> lines;  // lines that must be in the text, in this order
  };
  const Case cases[] = {
      {"About Leapwick",
       {"\n", "Leapwick for the RIM handheld, Ver 0.0.2.1\n", "\nContributors:\n",
        "\nProduct Testing:\n", "\nMoral Support:\n"}},
      {"Leapwick Help",
       {"\n", "To move pelko use the THUMB WHEEL!\n", "Thumbing down moves pelko forward.\n",
        "Thumbing up moves pelko backward.\n", "Clicking the thumb wheel will make Pelko jump.\n",
        "Clicking the space bar will also make Pelko jump.\n",
        "\nUse 'P' to pause and the Escape or Backspace key to exit.\n", "\nEnjoy the Game!\n",
        "\n"}},
      {"Leapwick High Scores:", {"Name"}},
  };
  for (int which = 0; which < 3; ++which) {
    const Case& c = cases[which];
    SCOPED_TRACE(c.title);
    DialogRun run;
    std::string title, text;
    run.Start([&](UiApplication* app) {
      auto look = [&](InfoDialog& d) {
        title = d.title.Text();
        text = d.text.Text();
      };
      if (which == 0) {
        AboutDialog d(app);
        look(d);
      } else if (which == 1) {
        HelpDialog d(app);
        look(d);
      } else {
        HighScoreDialog d(app);
        look(d);
      }
    });
    EXPECT_EQ(title, c.title);
    // Each search starts behind the previous match, which enforces the order and makes repeated
    // lines count separately. The last "\n" of the help text, for example, must be found after
    // "\nEnjoy the Game!\n" and cannot be met by the newline that opens the text.
    size_t at = 0;
    for (const std::string& line : c.lines) {
      const size_t found = text.find(line, at);
      // Must end the test on failure: `found` would be npos, and adding the line's length to it
      // would wrap round to a small position for the next search.
      ASSERT_NE(found, std::string::npos) << line;
      at = found + line.size();
    }
  }
}

// Every input case is played against each of the three dialogs on a device of its own. RunDialog
// does not return before the dialog closes, so `returned` tells an open dialog from a closed one.
TEST(InformationDialogs, CloseOnEscapeOrCloseAndStayOpenWhenTheMenuIsLeft) {
  struct Case {
    const char* what;
    std::vector<std::string> input;
    bool closed;
  };
  const Case cases[] = {
      {"Escape", {"esc"}, true},
      {"the menu's Close", {"click", "click"}, true},
      {"the menu left with Escape", {"click", "esc"}, false},
      {"the menu left with Escape, then Escape", {"click", "esc", "esc"}, true},
      {"rolling and other keys", {"down", "down", "up", "space", "x"}, false},
  };
  for (int which = 0; which < 3; ++which) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(which) + ": " + c.what);
      DialogRun run;
      // Stays at -1 until a click has brought up a popup, so that the selection is checked once
      // per run, on the click that opens the menu and not on one that picks from it.
      int32_t menuOpenedOn = -1;
      run.Start([&](UiApplication* app) {
        if (which == 0) {
          AboutDialog d(app);
          d.RunDialog();
        } else if (which == 1) {
          HelpDialog d(app);
          d.RunDialog();
        } else {
          HighScoreDialog d(app);
          d.RunDialog();
        }
      });
      int64_t tick = 0;
      for (const std::string& w : c.input) {
        // Words are played one by one, because the popup has to be examined between the click that
        // opens the menu and the input that leaves it.
        tick = Play(run, tick, {w});
        if (w == "click" && menuOpenedOn < 0 && run.application->CurrentPopup() != nullptr) {
          menuOpenedOn = run.application->CurrentPopup()->selectedItem;
          EXPECT_EQ(menuOpenedOn, 1) << "the menu opens on Close";
        }
      }
      EXPECT_EQ(run.returned, c.closed);
    }
  }
}

// A case ends either with the dialog closed by its own input or with it still open. In the second
// form the shown choices are compared first, and then Escape closes the dialog so that the stored
// values can be read too.
TEST(OptionsDialog, ShowsTheSwitchesAndStoresOnlyOnSave) {
  struct Case {
    const char* what;
    int32_t music, sounds;  // stored before; -1: a fresh database
    std::vector<std::string> input;
    const char* shown;  // the two choices shown at the end, while the dialog is open
    bool closed;
    int32_t musicAfter, soundsAfter;
  };
  const Case cases[] = {
      {"a fresh database", -1, -1, {}, "No Yes", false, 0, 1},
      {"stored values", 1, 0, {}, "Yes No", false, 1, 0},
      // The game plays with a switch on only when it holds 1; the dialog shows the same.
      {"values other than 1 show as No", 2, 255, {}, "No No", false, 2, 255},
      {"and Save stores them as 0", 2, 255, {"click", "click", "wait"}, "", true, 0, 0},
      {"space steps the first field", 1, 1, {"space"}, "No Yes", false, 1, 1},
      {"a roll moves to the second field", 1, 1, {"down", "space"}, "Yes No", false, 1, 1},
      {"Escape stores nothing", 0, 1, {"space", "esc"}, "", true, 0, 1},
      {"Close stores nothing",
       1,
       1,
       {"space", "down", "space", "click", "down", "down", "click"},
       "",
       true,
       1,
       1},
      {"Save stores what is shown",
       0,
       1,
       {"space", "down", "space", "click", "click", "wait"},
       "",
       true,
       1,
       0},
      {"Reset removes both and stays open",
       0,
       0,
       {"click", "down", "click"},
       "Yes Yes",
       false,
       1,
       1},
      {"a cancelled menu shows the dialog again",
       0,
       1,
       {"click", "esc", "space"},
       "Yes Yes",
       false,
       0,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DialogRun run;
    // The music value decides for both records. With -1 nothing is preset, so the store is empty
    // at power-on and setup writes music 0 and sounds 1, shown as "No Yes".
    if (c.music >= 0) {
      run.Preset(MusicSwitchId, {static_cast<uint8_t>(c.music)});
      run.Preset(SoundsSwitchId, {static_cast<uint8_t>(c.sounds)});
    }
    // Points at a local of the body, which is valid only while RunOptions is running. The body
    // sets it back to null afterwards, so the test cannot reach a destroyed dialog without failing
    // its assertion first.
    OptionsDialog* dialog = nullptr;
    int32_t music = -1, sounds = -1;
    run.Start([&](UiApplication* app) {
      OptionsDialog d(app);
      dialog = &d;
      d.RunOptions();
      dialog = nullptr;
      // Read in the body right after the dialog, through the same store. Until RunOptions returns,
      // both variables keep -1, which no case expects.
      music = Settings->ReadSwitch(MusicSwitchId);
      sounds = Settings->ReadSwitch(SoundsSwitchId);
    });
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(dialog->title.Text().c_str(), "Leapwick Options");
    // In the Close case, for example, the two spaces turn both switches to No, the click opens the
    // menu on Save, two rolls reach Close and the last click picks it. The store must still hold 1
    // and 1.
    Play(run, 0, c.input);
    EXPECT_EQ(run.returned, c.closed);
    if (!c.closed) {
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(
          std::string(dialog->musicField.ChoiceText()) + " " + dialog->soundsField.ChoiceText(),
          c.shown);
      EXPECT_STREQ(dialog->musicField.label, "Play Music:");
      EXPECT_STREQ(dialog->soundsField.label, "Play Sounds:");
      // Tick 500 is later than any tick the inputs above reach. Escape stores nothing, so the
      // values read next are those the case itself left behind.
      Play(run, 500, {"esc"});
      ASSERT_TRUE(run.returned);
    }
    EXPECT_EQ(music, c.musicAfter);
    EXPECT_EQ(sounds, c.soundsAfter);
  }
}

// "Saving..." is on the display, and the old values still stored, until the box has gone; then
// both switches are written and committed.
TEST(OptionsDialog, SaveShowsSavingFirstThenStoresAndCommits) {
  // The three runs below share this directory and follow on from each other: each one starts with
  // the switches that the run before it committed.
  const std::string dir = dialogs_test::FreshDataDir("save");
  device::DeviceConfig config;
  config.dataDir = dir;
  {
    // The block ends the run, and so powers the device off, before CommittedSwitches starts
    // another device on the same directory.
    DialogRun run(config);
    // Static because the thread's entry lambda captures nothing and can only reach such a
    // variable. The separate assignment resets it whenever the test is repeated within one
    // process.
    static int32_t musicDuringBox;
    musicDuringBox = -1;
    run.Start([](UiApplication* app) {
      // Has to be created before the dialog, since RunOptions keeps this thread until the dialog
      // closes. The second thread wakes while the status box is up and reads what the store holds
      // at that moment.
      RimCreateThread(
          [] {
            RimSleep(50);
            musicDuringBox = Settings->ReadSwitch(MusicSwitchId);
          },
          1000);
      OptionsDialog d(app);
      d.RunOptions();
    });
    // The directory is empty, so the dialog opens on "No Yes". These inputs at ticks 1 to 4 turn
    // it into "Yes No" and open the menu, which is still on the display when `before` is taken.
    Play(run, 0, {"space", "down", "space", "click"});
    const device::DisplayImage before = run.device.ReadDisplay();
    Play(run, 4, {"click"});  // Save
    run.RunUntil(50);
    EXPECT_FALSE(run.returned);
    // The first-run value 0 is still there although the dialog already shows Yes. The initial -1
    // would mean that the thread had not read yet.
    EXPECT_EQ(musicDuringBox, 0);
    const device::DisplayImage box = run.device.ReadDisplay();
    EXPECT_NE(box.pixels, before.pixels) << "the status box is shown";
    run.RunUntil(200);
    EXPECT_TRUE(run.returned);
    EXPECT_EQ(run.musicAfter, 1);
    EXPECT_EQ(run.soundsAfter, 0);
  }
  EXPECT_EQ(dialogs_test::CommittedSwitches(dir), std::make_pair(1, 0));

  // Escape after a change keeps what was committed; Reset commits the removal at once.
  {
    DialogRun run(config);
    run.Start([](UiApplication* app) {
      OptionsDialog d(app);
      d.RunOptions();
    });
    // Turns the stored 1 and 0 round to 0 and 1 on the display and then leaves. The check after
    // the block expects 1 and 0 again.
    Play(run, 0, {"space", "down", "space", "esc"});
    EXPECT_TRUE(run.returned);
  }
  EXPECT_EQ(dialogs_test::CommittedSwitches(dir), std::make_pair(1, 0));
  {
    DialogRun run(config);
    run.Start([](UiApplication* app) {
      OptionsDialog d(app);
      d.RunOptions();
    });
    // One roll from Save reaches Reset, and Escape then closes the dialog without saving. Missing
    // records read as 1, so the final 1 and 1 can only appear if the removal itself was committed.
    Play(run, 0, {"click", "down", "click", "esc"});
    EXPECT_TRUE(run.returned);
  }
  EXPECT_EQ(dialogs_test::CommittedSwitches(dir), std::make_pair(1, 1));
}

}  // namespace
