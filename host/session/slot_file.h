// Slots: a saved state of the handheld, a session file of its own in the data directory
// (slot-NAME.lws), shared by every host that saves and loads them.
#pragma once

#include <string>

#include "host/session/session_log.h"
#include "platform/device/device.h"

std::string SlotPath(const std::string& dataDir, const std::string& slot);

// Writes `log` into the slot crash-safely, making the directory when needed. False with one line
// in *message; on success *message says what was done.
bool SaveSlotFile(const std::string& dataDir, const std::string& slot, const SessionLog& log,
                  std::string* message);

// Reads the slot for a handheld of `type`. False with one line in *message when nothing is saved
// there, it is damaged (then set aside) or unreadable, or it holds the other handheld; the
// caller's handheld goes on unchanged.
bool ReadSlotFile(const std::string& dataDir, const std::string& slot, device::DeviceType type,
                  SessionLog* log, std::string* message);
