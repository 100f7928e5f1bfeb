// The settings database: the music and sounds switches and the table of ten high scores, reached
// through the one SettingsStore that the global Settings points to.
#pragma once

#include <array>
#include <cstdint>

#include "dialogs/settings_records.h"
#include "platform/database.h"
#include "platform/handheld_static.h"

inline constexpr int32_t HighScoreCount = 10;
inline constexpr int32_t HighScoreNameBytes = 16;

// OptionsDatabaseName (0, 0, 100, 100); null until BuildOptionsDatabase has run.
extern HandheldStatic<RecordDatabase*> OptionsDatabase;
// Builds OptionsDatabase on the device that is on; part of the module's static initialisation,
// run by the application entry. A later call (a new power-on) replaces the previous object.
void BuildOptionsDatabase();

// One high-score entry as record 3 stores it: 16 name bytes, then a little-endian 32-bit score.
struct HighScoreEntry {
  char name[HighScoreNameBytes];
  int32_t score;
};
static_assert(sizeof(HighScoreEntry) == 20);

// A copy of record 3, filled by LoadHighScores each time the high-score list is shown.
extern HandheldStatic<std::array<HighScoreEntry, HighScoreCount>> HighScoreTable;

class SettingsStore : public RecordSet {
 public:
  SettingsStore(RecordDatabase* optionsDatabase, int32_t firstRecord);

  // The switch's byte; 1 when the record is missing or holds no data. Callers compare with 1.
  uint8_t ReadSwitch(int32_t id);
  // Stores the one byte, creating the record when missing. Does not commit.
  void WriteSwitch(int32_t id, uint8_t value);
  // Fills HighScoreTable from record 3, or with ten empty names scoring 10000 when it is missing.
  void LoadHighScores();

  RecordDatabase* database;
};

// The one settings store, published by the main thread at start-up.
extern HandheldStatic<SettingsStore*> Settings;
