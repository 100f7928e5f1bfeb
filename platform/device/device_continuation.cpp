// What lets a handheld be restored from its input log: databases preset as images and watched as
// they change, and the data directory attached afterwards.
#include <algorithm>

#include "platform/device/device_state.h"

namespace device {

namespace {

DatabaseImage* Find(std::vector<DatabaseImage>& images, const std::string& name) {
  for (DatabaseImage& image : images) {
    if (image.name == name) return &image;
  }
  return nullptr;
}

}  // namespace

void DeviceImpl::PresetDatabases(std::vector<DatabaseImage> images) {
  presetImages_ = std::move(images);
  databasesPreset_ = true;
  currentImages_ = firstImages_ = presetImages_;
}

std::vector<DatabaseImage> DeviceImpl::InitialDatabases() const {
  return firstImages_;
}

std::vector<DatabaseImage> DeviceImpl::CurrentDatabases() const {
  return currentImages_;
}

std::string DeviceImpl::DataDir() const {
  return dataDir_;
}

bool DeviceImpl::DatabaseImageFor(const std::string& name, std::vector<uint8_t>* bytes) const {
  // A restored handheld's databases are its own: opening one again sees what it holds now. A
  // handheld powered on afresh reads its files each time, as it always has.
  if (!databasesPreset_) return false;
  for (const DatabaseImage& image : currentImages_) {
    if (image.name == name) {
      *bytes = image.bytes;
      return true;
    }
  }
  return false;
}

void DeviceImpl::NoteDatabase(const std::string& name, std::vector<uint8_t> bytes) {
  if (Find(firstImages_, name) == nullptr) firstImages_.push_back({name, bytes});
  if (DatabaseImage* image = Find(currentImages_, name)) {
    image->bytes = std::move(bytes);
  } else {
    currentImages_.push_back({name, std::move(bytes)});
  }
}

void DeviceImpl::AttachDataDir(const std::string& dir) {
  dataDir_ = dir;
}

// ---------------------------------------------------------------------------------------------
// Device: the host's handle

void Device::PresetDatabases(std::vector<DatabaseImage> images) {
  impl_->PresetDatabases(std::move(images));
}
std::vector<DatabaseImage> Device::InitialDatabases() const {
  return impl_->InitialDatabases();
}
std::vector<DatabaseImage> Device::CurrentDatabases() const {
  return impl_->CurrentDatabases();
}
void Device::AttachDataDir(const std::string& dir) {
  impl_->AttachDataDir(dir);
}
}  // namespace device
