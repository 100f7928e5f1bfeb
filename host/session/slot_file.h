// Slots: a saved state of the handheld, a session file of its own in the data directory, one
// set for each display (slot-NAME.lws for the large one, slot-small-NAME.lws for the small).
#pragma once

#include <string>

#include "host/session/session_log.h"
#include "platform/device/device.h"

std::string SlotPath(const std::string& dataDir, const std::string& slot, device::DeviceType type);

// Writes `log` into its display's slot crash-safely, making the directory when needed. False
// with one line in *message; on success *message says what was done.
bool SaveSlotFile(const std::string& dataDir, const std::string& slot, const SessionLog& log,
                  std::string* message);

// Reads the slot of a handheld of `type`. False with one line in *message when nothing is saved
// there, it is damaged (then set aside) or unreadable; the caller's handheld goes on unchanged.
bool ReadSlotFile(const std::string& dataDir, const std::string& slot, device::DeviceType type,
                  SessionLog* log, std::string* message);
