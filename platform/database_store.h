// The record store behind RecordDatabase: the records in memory and the file that keeps them.
// Internal to the platform (and its tests).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace database {

constexpr int32_t kMaxRecords = 255;         // index 255 means "none"
constexpr int32_t kMaxRecordBytes = 0xFFFF;  // the data length fits the record's head
constexpr uint8_t kNoData = 255;

struct Record {
  int32_t id = 0;
  std::vector<uint8_t> stored;  // head (byte 0: 0 or 255, bytes 2-3: length) and the data
  bool HasData() const { return stored[0] != kNoData; }
  int32_t Length() const { return static_cast<int32_t>(stored.size()) - 4; }
};

Record MakeRecord(int32_t id, const uint8_t* data, int32_t length);

struct Store {
  std::string name;
  std::vector<Record> records;
  int commitGroups = 0;        // open commit groups: commits wait for the last one to close
  bool commitWaiting = false;  // a commit was asked for inside a group
};

// The file's bytes for these records, and back. Decode is false (with the reason) for anything
// Encode could not have written.
std::vector<uint8_t> Encode(const std::vector<Record>& records);
bool Decode(const std::vector<uint8_t>& bytes, std::vector<Record>* records, std::string* why);

// "DIR/NAME.db", with every character of the name that is not a letter, a digit, '-' or '_'
// replaced by '_'.
std::string FilePath(const std::string& directory, const std::string& name);
// The largest database file that is read.
constexpr uintmax_t kMaxFileBytes = 16u << 20;

// Reads the file; a missing file is an empty database. A damaged one is renamed to
// PATH.damaged, one warning goes to standard error, and the records are empty. A file that
// cannot be read (permissions, a link that leads nowhere, not a regular file) is left as it is
// with one warning; *unreadable then says why. Stale temporaries of killed commits are removed.
std::vector<Record> Load(const std::string& path, std::string* unreadable = nullptr);
// Writes a new file of its own name beside the file (beside a symbolic link's target), flushes
// it and renames it over the old one, so the file changes once, whole, and of several writers
// at once the last to finish wins.
bool Save(const std::string& path, const std::vector<Record>& records, std::string* why);
// For tests and fuzzers: the warnings go here (one line each, no newline) instead of to standard
// error; nullptr puts them back.
void SetWarningSinkForTests(void (*sink)(const std::string& text));

}  // namespace database
