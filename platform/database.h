// Database: named record databases on the device, and the record collections that read them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace database {
struct Store;
}

class RecordDatabase {
 public:
  // Opens or creates the named database: from its file in the device's data directory, or in
  // memory when the device has none. A damaged file is set aside and the database starts empty.
  // The library's open arguments that follow the name (the game passes 0, 0, 100, 100) are not
  // read: this store has one kind of database and grows as it needs.
  RecordDatabase(const char* name, int32_t flags, int32_t type, int32_t initialRecords,
                 int32_t growRecords);
  ~RecordDatabase();
  RecordDatabase(const RecordDatabase&) = delete;
  RecordDatabase& operator=(const RecordDatabase&) = delete;

  const char* Name() const;

  int16_t handle = -1;  // passed to DbFirstRec

 private:
  friend class RecordSet;
  std::unique_ptr<database::Store> store_;
};

class RecordSet {
 public:
  // `firstRecord` is the handle DbFirstRec gave, -1 when there was none.
  RecordSet(RecordDatabase* database, int32_t firstRecord);
  virtual ~RecordSet();
  RecordSet(const RecordSet&) = delete;
  RecordSet& operator=(const RecordSet&) = delete;

  // Index of the record with that id, 255 when there is none.
  uint8_t FindRecord(int32_t id);
  // The stored record: byte 0 is 255 when it holds no data, else the data begins at byte 4.
  // An index without a record gives a record without data, never null.
  const uint8_t* GetRecord(uint8_t index);
  // How many data bytes (from byte 4 on) the record at `index` holds; 0 when there is no such
  // record or it holds no data. Lets a reader never look past a short record's end.
  int32_t GetRecordLength(uint8_t index);
  // Index 255 makes a new record. The record with that id then holds the data (length 0: a
  // record without data). 0 on success; -1 for a bad length or when 255 records exist already.
  // The library's two (category, attributes) pairs (the game passes 0, 0x80000001 twice) are not
  // read: records here have neither.
  int32_t WriteRecord(uint8_t index, int32_t id, const void* data, int32_t length, int32_t category,
                      uint32_t attributes, int32_t newCategory, uint32_t newAttributes);
  // 0 when a record with that id was removed, -1 when there was none.
  int32_t DeleteRecord(int32_t id);
  // Stores the changes for good: 0, or -1 (with one line on standard error) when the file could
  // not be written; the database on disk is then the one of the last successful commit. A file
  // that could not be read when the database was opened is never replaced. Inside a commit group
  // it only marks the changes (0).
  virtual int32_t Commit();
  // Commits asked for between these two calls only mark the changes; EndCommitGroup then makes
  // them one commit (its result), so the file goes from the old records to the new ones in one
  // step. Groups nest: the outermost end commits.
  void BeginCommitGroup();
  int32_t EndCommitGroup();

 protected:
  RecordDatabase* database_;
};
