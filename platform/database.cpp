// RecordDatabase and RecordSet: named databases kept by the device (a file each in its data
// directory, or memory), their handles for DbFirstRec, and the device's preset records.
#include "platform/database.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/database_store.h"
#include "platform/device/device_impl.h"
#include "platform/device/region.h"
#include "platform/handheld_static.h"

namespace {

// Open databases by handle, each handheld its own; a closed one leaves its slot empty for the
// next.
HandheldStatic<std::vector<database::Store*>> gStores;
std::vector<database::Store*>& Registry() {
  return gStores;
}

int16_t FirstRecord(int16_t handle) {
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

// The file of a database in the device's data directory, looked at once a power-on: a damaged
// one is set aside (so that no commit writes over it), one that cannot be read is left as it
// is for good. Its records, with the device's presets over them, as the database file's bytes.
// Host work: none of it lands in the handheld's memory, so a handheld that read its files and
// one restored from their images go on alike.
std::vector<uint8_t> ReadFile(device::DeviceImpl& d, const std::string& name) {
  device::OutsideRegion outside;
  std::vector<database::Record> records;
  const std::string dir = d.DataDir();
  if (!dir.empty()) {
    std::string unreadable;
    records = database::Load(database::FilePath(dir, name), &unreadable);
    d.NoteFileLooked(name, unreadable);
  }
  for (const auto& preset : d.Presets()) {
    if (preset.database != name) continue;
    Place(records, -1,
          database::MakeRecord(preset.id, preset.data.data(),
                               static_cast<int32_t>(preset.data.size())));
  }
  return database::Encode(records);
}

}  // namespace

RecordDatabase::RecordDatabase(const char* name, int32_t, int32_t, int32_t, int32_t)
    : store_(std::make_unique<database::Store>()) {
  store_->name = name != nullptr ? name : "";
  auto* d = device::CurrentDevice();
  std::vector<uint8_t> image;
  // The handheld may already hold it (a restored session, or opened before): its file is then
  // only where commits go.
  if (d != nullptr && !d->DatabaseImageFor(store_->name, &image)) {
    const std::vector<uint8_t> read = ReadFile(*d, store_->name);
    image.assign(read.begin(), read.end());
  }
  std::string why;
  if (!image.empty() && !database::Decode(image, &store_->records, &why)) store_->records.clear();
  NoteChange(*store_);
  device::SetFirstRecordFunction(&FirstRecord);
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
  // Host work from here on, even the directory's name: whether there is one must not change what
  // the handheld's memory holds.
  device::OutsideRegion outside;
  auto* d = device::CurrentDevice();
  if (d == nullptr || d->DataDir().empty()) return 0;  // a database in memory keeps nothing more
  const std::string path = database::FilePath(d->DataDir(), store.name);
  std::string unreadable;
  if (!d->FileLooked(store.name, &unreadable)) {
    // Kept in memory until now (a replay's): the file there is looked at first.
    database::Load(path, &unreadable);
    d->NoteFileLooked(store.name, unreadable);
  }
  std::string why;
  if (!unreadable.empty()) {
    why = "its file could not be read (" + unreadable + ") and is kept as it is";
  } else if (database::Save(path, store.records, &why)) {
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
