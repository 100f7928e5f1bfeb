// The settings store: how switch records read, what writing does, and the high-score table with
// missing, short, damaged-looking and full records.
#include "dialogs/settings_store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dialogs/high_score_dialog.h"
#include "tests/dialogs/dialog_run.h"

namespace {

using dialogs_test::DialogRun;

// Builds one 20-byte high-score entry: 16 bytes of name, then the score with its lowest byte
// first. The zero fill supplies the terminator and padding. With `terminated` false exactly 16
// bytes are copied, so `name` must have at least that many.
std::vector<uint8_t> Entry(const char* name, int32_t score, bool terminated = true) {
  std::vector<uint8_t> bytes(20, 0);
  std::memcpy(bytes.data(), name, terminated ? std::strlen(name) : 16);
  // The unsigned cast keeps the shifts well defined for negative scores. A score of 9000, which is
  // 0x2328, becomes 28 23 00 00, and -1 becomes four FF bytes.
  for (int i = 0; i < 4; ++i) bytes[16 + i] = static_cast<uint8_t>(uint32_t(score) >> (8 * i));
  return bytes;
}

TEST(SettingsStore, ReadsASwitchAsStoredAndOneWhenThereIsNothingToRead) {
  struct Case {
    const char* what;
    bool present;
    std::vector<uint8_t> data;
    uint8_t expected;
  };
  const Case cases[] = {
      {"missing", false, {}, 1},
      {"stored 0", true, {0}, 0},
      {"stored 1", true, {1}, 1},
      {"stored 2: not on for callers, but read as it is", true, {2}, 2},
      {"a record without data", true, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DialogRun run;
    // The flag keeps a record of length zero apart from no record at all; `data` is empty in both
    // cases.
    if (c.present) run.Preset(MusicSwitchId, c.data);
    run.Preset(SoundsSwitchId, {0});  // not an empty database: no first-run records
    // 99 is no case's expected value, so a body that never ran would show up as a failure.
    uint8_t read = 99;
    run.Start([&](UiApplication*) { read = Settings->ReadSwitch(MusicSwitchId); });
    EXPECT_EQ(read, c.expected);
  }
}

TEST(SettingsStore, FirstRunWritesMusicOffSoundsOnWithoutCommitting) {
  const std::string dir = dialogs_test::FreshDataDir("first-run");
  {
    device::DeviceConfig config;
    config.dataDir = dir;
    DialogRun run(config);
    // The body does nothing: the values checked next come from the setup that runs before it.
    run.Start([](UiApplication*) {});
    EXPECT_EQ(run.musicAfter, 0);
    EXPECT_EQ(run.soundsAfter, 1);
  }
  // Nothing was committed: the next start finds no record at all.
  EXPECT_EQ(dialogs_test::CommittedSwitches(dir), std::make_pair(1, 1));
}

TEST(SettingsStore, WriteSwitchReplacesTheRecordAndCreatesAMissingOne) {
  DialogRun run;
  // One record is enough to stop the first-run writes, which leaves the sounds switch really
  // missing. Reading 0 for it later proves that a record was created, since a missing one reads as
  // 1.
  run.Preset(MusicSwitchId, {1});
  std::vector<uint8_t> seen;
  run.Start([&](UiApplication*) {
    Settings->WriteSwitch(MusicSwitchId, 0);
    Settings->WriteSwitch(SoundsSwitchId, 0);
    seen = {Settings->ReadSwitch(MusicSwitchId), Settings->ReadSwitch(SoundsSwitchId)};
    Settings->WriteSwitch(MusicSwitchId, 1);
    seen.push_back(Settings->ReadSwitch(MusicSwitchId));
  });
  EXPECT_EQ(seen, (std::vector<uint8_t>{0, 0, 1}));
}

// Row i of the list as the C library formats it.
std::string Row(int i, const char* name, int32_t score) {
  // Large enough for every row: 4 characters for the number, 15 for the name, a space, up to 11
  // for the score and the newline make 32, plus the terminator.
  char row[64];
  std::snprintf(row, sizeof row, "%2d. %-15s %10d\n", i, name, score);
  return row;
}

// The rows the high-score dialog shows for what record 3 holds.
TEST(HighScores, ShowTheStoredTableOrTheDefaultForWhatIsMissing) {
  // Ten entries with scores falling from 9000 to 2700 in steps of 700. Bytes and expected rows are
  // built in the same loop, so they cannot drift apart.
  const char* names[10] = {"Ada", "Bo", "Cyd", "Dee", "Eli", "Fay", "Gus", "Hal", "Ivy", "Jo"};
  std::vector<uint8_t> full;
  std::string fullRows;
  for (int i = 0; i < 10; ++i) {
    const std::vector<uint8_t> e = Entry(names[i], 9000 - i * 700);
    full.insert(full.end(), e.begin(), e.end());
    fullRows += Row(i + 1, names[i], 9000 - i * 700);
  }
  // Gives the rows from `from` up to 10 with an empty name and 10000 points. For the short record,
  // `from` is 3, because its 13 spare bytes do not make a third entry.
  auto defaultRows = [](int from) {
    std::string rows;
    for (int i = from; i <= 10; ++i) rows += Row(i, "", 10000);
    return rows;
  };
  // Two whole entries and 13 bytes of a third.
  const std::vector<uint8_t> shortRecord(full.begin(), full.begin() + 2 * 20 + 13);
  // Sixteen name bytes without a terminator, then nine entries "z" with score -1.
  std::vector<uint8_t> unterminated = Entry("ABCDEFGHIJKLMNOP", 123456, false);
  // The sixteenth letter is dropped from the expected row while the score stays 123456: a name
  // that fills its field must not run on into the score bytes.
  std::string unterminatedRows = Row(1, "ABCDEFGHIJKLMNO", 123456);
  for (int i = 2; i <= 10; ++i) {
    const std::vector<uint8_t> e = Entry("z", -1);
    unterminated.insert(unterminated.end(), e.begin(), e.end());
    unterminatedRows += Row(i, "z", -1);
  }

  struct Case {
    const char* what;
    bool present;
    std::vector<uint8_t> data;
    std::string rows;
  };
  const Case cases[] = {
      {"no record", false, {}, defaultRows(1)},
      {"a record without data", true, {}, defaultRows(1)},
      {"a full table, in stored order", true, full, fullRows},
      {"a short record: whole entries only", true, shortRecord,
       Row(1, "Ada", 9000) + Row(2, "Bo", 8300) + defaultRows(3)},
      {"a name without terminator is cut at 15", true, unterminated, unterminatedRows},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DialogRun run;
    if (c.present) run.Preset(HighScoreRecordId, c.data);
    std::string text;
    run.Start([&](UiApplication* app) {
      HighScoreDialog dialog(app);
      // The constructor has already built the text, so the dialog need not be run or closed.
      text = dialog.text.Text();
    });
    char header[64];
    std::snprintf(header, sizeof header, "%-15s %s\n", "Name", "Score");
    // Compares the whole text, so extra rows or different spacing fail as well.
    EXPECT_EQ(text, header + c.rows);
  }
}

}  // namespace
