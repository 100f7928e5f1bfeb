// Reading a record that a device left in its data directory, for hosts that must know a stored
// setting before power-on (a recording names the settings it started with).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace device {

// The data of record `id` of database `name` in `dataDir`. False when there is no such file or
// record, or the file is damaged or cannot be read, or is no regular file (the device itself
// says so when it opens it); it is read with the same bounds as the device reads it, and
// never changed.
bool ReadStoredRecord(const std::string& dataDir, const std::string& name, int32_t id,
                      std::vector<uint8_t>* data);
// The same for a database as a device opened it (a session's power-on settings).
bool ImageRecord(const std::vector<uint8_t>& image, int32_t id, std::vector<uint8_t>* data);

}  // namespace device
