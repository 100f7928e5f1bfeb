// RecordDatabase and RecordSet: named databases kept by the device (a file each in its data
// directory, or memory), their handles for DbFirstRec, and the device's preset records.
#include "platform/database.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/database_store.h"
#include "platform/device/device_impl.h"

namespace {

// Open databases by handle; a closed one leaves its slot empty for the next. Never destroyed:
// a static RecordDatabase (the game's options database) may close after this file's statics
// would have gone at exit.
std::mutex& RegistryMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::vector<database::Store*>& Registry() {
  static auto* stores = new std::vector<database::Store*>;
  return *stores;
}

int16_t FirstRecord(int16_t handle) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  auto& stores = Registry();
  if (handle < 0 || static_cast<size_t>(handle) >= stores.size()) return -1;
  const database::Store* store = stores[static_cast<size_t>(handle)];
  return store != nullptr && !store->records.empty() ? 0 : -1;
}

const uint8_t kEmptyRecord[4] = {database::kNoData, 0, 0, 0};

// Puts `record` in the place of the record at `index` (or of the one with its id, or at the
// end), keeping ids unique.
bool Place(std::vector<database::Record>& records, int32_t index, database::Record record) {
  const int32_t id = record.id;
  auto sameId = [id](const database::Record& r) { return r.id == id; };
  if (index >= 0 && static_cast<size_t>(index) < records.size()) {
    records[static_cast<size_t>(index)] = std::move(record);
    for (size_t i = records.size(); i-- > 0;) {
      if (static_cast<int32_t>(i) != index && records[i].id == id) {
        records.erase(records.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    return true;
  }
  auto existing = std::find_if(records.begin(), records.end(), sameId);
  if (existing != records.end()) {
    *existing = std::move(record);
    return true;
  }
  if (static_cast<int32_t>(records.size()) >= database::kMaxRecords) return false;
  records.push_back(std::move(record));
  return true;
}

// Tells the device what the database holds now, so that a session can start again from it.
void NoteChange(const database::Store& store) {
  if (auto* d = device::CurrentDevice())
    d->NoteDatabase(store.name, database::Encode(store.records));
}

// A database that lived in memory (a replay's) is kept in `dir` from its next commit on. The file
// there is looked at first, as when a database is opened from it: a damaged one is set aside
// (so the commit does not write over it), one that cannot be read is left as it is for good.
void UseDataDir(database::Store& store, const std::string& dir) {
  if (dir.empty() || !store.path.empty()) return;
  store.path = database::FilePath(dir, store.name);
  database::Load(store.path, &store.unreadable);
}

}  // namespace

RecordDatabase::RecordDatabase(const char* name, int32_t, int32_t, int32_t, int32_t)
    : store_(std::make_unique<database::Store>()) {
  store_->name = name != nullptr ? name : "";
  auto* d = device::CurrentDevice();
  std::vector<uint8_t> image;
  if (d != nullptr && d->DatabaseImageFor(store_->name, &image)) {
    // The handheld already holds it (a restored session, or opened before): its file is only
    // where commits go.
    std::string why;
    if (!database::Decode(image, &store_->records, &why)) store_->records.clear();
    UseDataDir(*store_, d->DataDir());
  } else if (d != nullptr) {
    const std::string dir = d->DataDir();
    if (!dir.empty()) {
      store_->path = database::FilePath(dir, store_->name);
      store_->records = database::Load(store_->path, &store_->unreadable);
    }
    for (const auto& preset : d->Presets()) {
      if (preset.database != store_->name) continue;
      Place(store_->records, -1,
            database::MakeRecord(preset.id, preset.data.data(),
                                 static_cast<int32_t>(preset.data.size())));
    }
  }
  NoteChange(*store_);
  device::SetFirstRecordFunction(&FirstRecord);
  std::lock_guard<std::mutex> lock(RegistryMutex());
  auto& stores = Registry();
  auto slot = std::find(stores.begin(), stores.end(), nullptr);
  if (slot == stores.end()) {
    if (stores.size() >= 0x7FFF) return;  // no handle left: DbFirstRec finds nothing for it
    stores.push_back(store_.get());
    handle = static_cast<int16_t>(stores.size() - 1);
  } else {
    *slot = store_.get();
    handle = static_cast<int16_t>(slot - stores.begin());
  }
}

RecordDatabase::~RecordDatabase() {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  auto& stores = Registry();
  if (handle >= 0 && static_cast<size_t>(handle) < stores.size() &&
      stores[static_cast<size_t>(handle)] == store_.get()) {
    stores[static_cast<size_t>(handle)] = nullptr;
  }
}

const char* RecordDatabase::Name() const {
  return store_->name.c_str();
}

RecordSet::RecordSet(RecordDatabase* database, int32_t) : database_(database) {}
RecordSet::~RecordSet() = default;

uint8_t RecordSet::FindRecord(int32_t id) {
  if (database_ == nullptr) return 255;
  const auto& records = database_->store_->records;
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].id == id) return static_cast<uint8_t>(i);
  }
  return 255;
}

const uint8_t* RecordSet::GetRecord(uint8_t index) {
  if (database_ == nullptr || index >= database_->store_->records.size()) return kEmptyRecord;
  return database_->store_->records[index].stored.data();
}

int32_t RecordSet::GetRecordLength(uint8_t index) {
  if (database_ == nullptr || index >= database_->store_->records.size()) return 0;
  const database::Record& record = database_->store_->records[index];
  return record.HasData() ? record.Length() : 0;
}

int32_t RecordSet::WriteRecord(uint8_t index, int32_t id, const void* data, int32_t length, int32_t,
                               uint32_t, int32_t, uint32_t) {
  if (database_ == nullptr || length < 0 || length > database::kMaxRecordBytes) return -1;
  if (data == nullptr && length > 0) return -1;
  // The data is copied before anything changes, so it may be a record of this database.
  database::Record record = database::MakeRecord(id, static_cast<const uint8_t*>(data), length);
  if (!Place(database_->store_->records, index == 255 ? -1 : index, std::move(record))) return -1;
  NoteChange(*database_->store_);
  return 0;
}

int32_t RecordSet::DeleteRecord(int32_t id) {
  if (database_ == nullptr) return -1;
  const size_t removed = std::erase_if(database_->store_->records,
                                       [id](const database::Record& r) { return r.id == id; });
  if (removed == 0) return -1;
  NoteChange(*database_->store_);
  return 0;
}

int32_t RecordSet::Commit() {
  if (database_ == nullptr) return -1;
  database::Store& store = *database_->store_;
  if (store.commitGroups > 0) {
    store.commitWaiting = true;
    return 0;
  }
  if (store.path.empty()) {
    if (auto* d = device::CurrentDevice()) UseDataDir(store, d->DataDir());
  }
  if (store.path.empty()) return 0;  // a database in memory has nothing more to keep
  std::string why;
  if (!store.unreadable.empty()) {
    why = "its file could not be read (" + store.unreadable + ") and is kept as it is";
  } else if (database::Save(store.path, store.records, &why)) {
    return 0;
  }
  std::fprintf(stderr, "leapwick: the database %s was not stored: %s\n", store.name.c_str(),
               why.c_str());
  return -1;
}

void RecordSet::BeginCommitGroup() {
  if (database_ != nullptr) ++database_->store_->commitGroups;
}

int32_t RecordSet::EndCommitGroup() {
  if (database_ == nullptr || database_->store_->commitGroups == 0) return 0;
  database::Store& store = *database_->store_;
  if (--store.commitGroups > 0 || !store.commitWaiting) return 0;
  store.commitWaiting = false;
  return Commit();
}
