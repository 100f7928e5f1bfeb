// Read-only access to a database file of the data directory, outside a running device.
#include "platform/device/stored_records.h"

#include "platform/database_store.h"
#include "platform/durable_file.h"

namespace device {

bool ReadStoredRecord(const std::string& dataDir, const std::string& name, int32_t id,
                      std::vector<uint8_t>* data) {
  if (dataDir.empty()) return false;
  // The device's own bounded reading: a FIFO, a device or a huge file is no record.
  std::vector<uint8_t> bytes;
  std::string why;
  if (durable::ReadFile(database::FilePath(dataDir, name), database::kMaxFileBytes, &bytes, &why) !=
      durable::ReadResult::Read) {
    return false;
  }
  return ImageRecord(bytes, id, data);
}

bool ImageRecord(const std::vector<uint8_t>& image, int32_t id, std::vector<uint8_t>* data) {
  std::vector<database::Record> records;
  std::string why;
  if (!database::Decode(image, &records, &why)) return false;
  for (const database::Record& record : records) {
    if (record.id != id || !record.HasData()) continue;
    data->assign(record.stored.begin() + 4, record.stored.end());
    return true;
  }
  return false;
}

}  // namespace device
