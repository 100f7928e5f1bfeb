// What lets a handheld be restored from its input log: databases preset as images and watched as
// they change, and the data directory attached afterwards.
#include <algorithm>

#include "platform/device/device_state.h"
#include "platform/device/region.h"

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
  OutsideRegion outside;
  Out().presetImages = std::move(images);
  Out().databasesPreset = true;
  Out().firstImages = Out().presetImages;
}

std::vector<DatabaseImage> DeviceImpl::InitialDatabases() const {
  return Out().firstImages;
}

std::vector<DatabaseImage> DeviceImpl::CurrentDatabases() const {
  // Preset ones that were never opened are as they were preset.
  std::vector<DatabaseImage> all = currentImages_;
  for (const DatabaseImage& image : Out().firstImages) {
    if (Find(all, image.name) == nullptr) all.push_back(image);
  }
  return all;
}

std::string DeviceImpl::DataDir() const {
  return Out().dataDir;
}

bool DeviceImpl::DatabaseImageFor(const std::string& name, std::vector<uint8_t>* bytes) const {
  // A restored handheld's databases are its own: opening one again sees what it holds now. A
  // handheld powered on afresh reads its files each time, as it always has.
  if (!Out().databasesPreset) return false;
  const std::vector<DatabaseImage>* sources[] = {&currentImages_, &Out().presetImages};
  for (const std::vector<DatabaseImage>* images : sources) {
    for (const DatabaseImage& image : *images) {
      if (image.name == name) {
        *bytes = image.bytes;
        return true;
      }
    }
  }
  return false;
}

void DeviceImpl::NoteDatabase(const std::string& name, std::vector<uint8_t> bytes) {
  if (Find(Out().firstImages, name) == nullptr) {
    OutsideRegion outside;
    Out().firstImages.push_back({name, bytes});
  }
  if (DatabaseImage* image = Find(currentImages_, name)) {
    image->bytes = std::move(bytes);
  } else {
    currentImages_.push_back({name, std::move(bytes)});
  }
}

bool DeviceImpl::FileLooked(const std::string& name, std::string* unreadable) const {
  for (const auto& [file, why] : Out().filesLooked) {
    if (file != name) continue;
    *unreadable = why;
    return true;
  }
  return false;
}

void DeviceImpl::NoteFileLooked(const std::string& name, const std::string& unreadable) {
  OutsideRegion outside;
  for (auto& [file, why] : Out().filesLooked) {
    if (file == name) {
      why = unreadable;
      return;
    }
  }
  Out().filesLooked.emplace_back(name, unreadable);
}

void DeviceImpl::AttachDataDir(const std::string& dir) {
  OutsideRegion outside;
  Out().dataDir = dir;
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
