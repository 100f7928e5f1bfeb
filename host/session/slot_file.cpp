// Slot files: where they live, and the one-line messages the hosts show for them.
#include "host/session/slot_file.h"

#include <filesystem>

std::string SlotPath(const std::string& dataDir, const std::string& slot, device::DeviceType type) {
  const std::string set = type == device::DeviceType::Small ? "slot-small-" : "slot-";
  return (std::filesystem::path(dataDir) / (set + slot + ".lws")).string();
}

bool SaveSlotFile(const std::string& dataDir, const std::string& slot, const SessionLog& log,
                  std::string* message) {
  // An empty directory would make the slot's path relative, putting the file wherever the program
  // was started.
  if (dataDir.empty()) {
    *message = "no data directory to keep the slot in";
    return false;
  }
  std::error_code code;
  // With an error code this does not throw, and the code is not looked at: the write below decides
  // whether the save worked.
  std::filesystem::create_directories(dataDir, code);
  std::string error;
  if (!WriteSessionFile(SlotPath(dataDir, slot, log.type), log, &error)) {
    *message = "slot " + slot + " not saved: " + error;
    return false;
  }
  *message = "saved in slot " + slot;
  return true;
}

bool ReadSlotFile(const std::string& dataDir, const std::string& slot, device::DeviceType type,
                  SessionLog* log, std::string* message) {
  std::string why;
  // Stays Missing when there is no data directory, so that case ends in the "nothing saved"
  // message too.
  SessionRead read = SessionRead::Missing;
  if (!dataDir.empty()) read = ReadSessionFile(SlotPath(dataDir, slot, type), log, &why);
  // Before each display had its own set, the small one's slots were slot-NAME.lws as well.
  if (read == SessionRead::Missing && type == device::DeviceType::Small && !dataDir.empty()) {
    // Read into a log of its own, so *log is replaced only once the file proves to be of the small
    // display; a large one's file leaves the slot Missing.
    SessionLog old;
    std::string oldWhy;
    const std::string shared = SlotPath(dataDir, slot, device::DeviceType::Large);
    if (std::filesystem::exists(shared) &&
        ReadSessionFile(shared, &old, &oldWhy) == SessionRead::Read && old.type == type) {
      *log = std::move(old);
      read = SessionRead::Read;
    }
  }
  if (read == SessionRead::Missing) {
    *message = "slot " + slot + ": nothing saved there";
    return false;
  }
  // Set aside, unreadable or newer: the reader's reason is passed on.
  if (read != SessionRead::Read) {
    *message = "slot " + slot + ": " + why;
    return false;
  }
  // By now *log already holds the other display's session, so after false the caller must not use
  // it.
  if (log->type != type) {
    *message = "slot " + slot + " holds the other handheld";
    return false;
  }
  return true;
}
