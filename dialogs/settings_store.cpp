// The settings store: switch records 1 and 2 of one byte each, and record 3 with ten high scores.
#include "dialogs/settings_store.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Never destroyed, like the handheld's static: it goes with the handheld's memory. A new power-on
// outside a device replaces the object while the library is alive.
HandheldStatic<RecordDatabase*> OptionsDatabaseObject;

constexpr uint8_t kNoData = 255;
constexpr uint8_t kMissing = 255;
constexpr int32_t kRecordHead = 4;
constexpr int32_t kEntryBytes = sizeof(HighScoreEntry);
constexpr int32_t kDefaultScore = 10000;

// The record's data, or null when it is missing or marked as holding no data; `length` gets the
// number of data bytes.
const uint8_t* RecordData(RecordSet& records, int32_t id, int32_t* length) {
  const uint8_t index = records.FindRecord(id);
  if (index == kMissing) return nullptr;
  const uint8_t* record = records.GetRecord(index);
  if (record == nullptr || record[0] == kNoData) return nullptr;
  *length = records.GetRecordLength(index);
  if (*length <= 0) return nullptr;
  return record + kRecordHead;
}

int32_t ReadLittleEndian32(const uint8_t* bytes) {
  const uint32_t value = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                         uint32_t{bytes[3]} << 24;
  return static_cast<int32_t>(value);
}

}  // namespace

HandheldStatic<RecordDatabase*> OptionsDatabase;
HandheldStatic<SettingsStore*> Settings;
HandheldStatic<std::array<HighScoreEntry, HighScoreCount>> HighScoreTable;

void BuildOptionsDatabase() {
  RecordDatabase*& object = OptionsDatabaseObject;
  delete object;  // the previous power-on's, before its name is opened again
  object = new RecordDatabase(OptionsDatabaseName, 0, 0, 100, 100);
  OptionsDatabase = object;
}

SettingsStore::SettingsStore(RecordDatabase* optionsDatabase, int32_t firstRecord)
    : RecordSet(optionsDatabase, firstRecord), database(optionsDatabase) {}

uint8_t SettingsStore::ReadSwitch(int32_t id) {
  int32_t length = 0;
  const uint8_t* data = RecordData(*this, id, &length);
  return data == nullptr ? 1 : data[0];
}

void SettingsStore::WriteSwitch(int32_t id, uint8_t value) {
  const uint8_t index = FindRecord(id);
  WriteRecord(index, id, &value, 1, 0, 0x80000001u, 0, 0x80000001u);
}

void SettingsStore::LoadHighScores() {
  HighScoreEntry empty{};
  empty.score = kDefaultScore;
  HighScoreTable->fill(empty);

  int32_t length = 0;
  const uint8_t* data = RecordData(*this, HighScoreRecordId, &length);
  if (data == nullptr) return;
  // Only whole entries: a short record leaves the rest of the table at the default.
  const int32_t entries = std::min(length / kEntryBytes, HighScoreCount);
  for (int32_t i = 0; i < entries; ++i) {
    const uint8_t* entry = data + i * kEntryBytes;
    std::memcpy(HighScoreTable[i].name, entry, HighScoreNameBytes);
    HighScoreTable[i].score = ReadLittleEndian32(entry + HighScoreNameBytes);
  }
}
