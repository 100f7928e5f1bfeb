// Read-only access to a database file of the data directory, outside a running device.
#include "platform/device/stored_records.h"

#include <fstream>
#include <iterator>

#include "platform/database_store.h"

namespace device {

bool ReadStoredRecord(const std::string& dataDir, const std::string& name, int32_t id,
                      std::vector<uint8_t>* data) {
  if (dataDir.empty()) return false;
  std::ifstream file(database::FilePath(dataDir, name), std::ios::binary);
  if (!file) return false;
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
  std::vector<database::Record> records;
  std::string why;
  if (!database::Decode(bytes, &records, &why)) return false;
  for (const database::Record& record : records) {
    if (record.id != id || !record.HasData()) continue;
    data->assign(record.stored.begin() + 4, record.stored.end());
    return true;
  }
  return false;
}

}  // namespace device
