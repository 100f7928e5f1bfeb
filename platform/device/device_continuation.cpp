// What lets a handheld be restored from its input log: databases preset as images and watched as
// they change, the switch from the virtual clock of a replay to the real clock, the data
// directory attached afterwards, and the outward state that tells a quiet moment.
#include <algorithm>
#include <chrono>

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
  Guard lock(*this);
  presetImages_ = std::move(images);
  databasesPreset_ = true;
  currentImages_ = firstImages_ = presetImages_;
}

std::vector<DatabaseImage> DeviceImpl::InitialDatabases() const {
  Guard lock(*this);
  return firstImages_;
}

std::vector<DatabaseImage> DeviceImpl::CurrentDatabases() const {
  Guard lock(*this);
  return currentImages_;
}

std::string DeviceImpl::DataDir() const {
  Guard lock(*this);
  return dataDir_;
}

bool DeviceImpl::DatabaseImageFor(const std::string& name, std::vector<uint8_t>* bytes) const {
  Guard lock(*this);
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
  Guard lock(*this);
  if (Find(firstImages_, name) == nullptr) firstImages_.push_back({name, bytes});
  if (DatabaseImage* image = Find(currentImages_, name)) {
    image->bytes = std::move(bytes);
  } else {
    currentImages_.push_back({name, std::move(bytes)});
  }
}

void DeviceImpl::ContinueOnRealClock() {
  Guard lock(*this);
  if (!on_ || config_.clock == ClockMode::Real || Stepping()) return;
  config_.clock = ClockMode::Real;
  // The wall clock reads the instant the replay stands at, and moves on from there.
  epoch_ = std::chrono::steady_clock::now() - std::chrono::milliseconds(nowMs_);
  frozen_ = false;
  stopClock_ = false;
  clockThread_ = std::thread([this] { ClockLoop(); });
}

void DeviceImpl::AttachDataDir(const std::string& dir) {
  Guard lock(*this);
  dataDir_ = dir;
}

bool DeviceImpl::Frozen() const {
  Guard lock(*this);
  return frozen_;
}

bool DeviceImpl::FrontTimerRunning() const {
  Guard lock(*this);
  const Thread* main = MainThreadOf(front_);
  if (main == nullptr) return false;
  return std::any_of(timers_.begin(), timers_.end(), [main](const std::unique_ptr<Timer>& t) {
    return t->owner == main && t->repeat;
  });
}

Device::Rest DeviceImpl::AtRest() const {
  Guard lock(*this);
  Device::Rest rest;
  rest.front = front_;
  for (const auto& thread : threads_) {
    if (thread->finished || thread.get() == homeThread_) continue;
    ++rest.threads;
    if (thread->sleeping) ++rest.sleeping;
    rest.queued += static_cast<int32_t>(thread->queue.size());
  }
  rest.timers = static_cast<int32_t>(timers_.size());
  rest.queued += static_cast<int32_t>(inputs_.size());
  return rest;
}

int64_t DeviceImpl::PostInputAtOrAfterMs(int64_t ms, const InputEvent& event) {
  {
    Guard lock(*this);
    // On the real clock an instant that has been handled is gone: input for it goes to the
    // next one, and the caller learns which (a recording must say the tick the device saw).
    if (config_.clock == ClockMode::Real && ms <= nowMs_) ms = (nowMs_ / 10 + 1) * 10;
    ms = std::max(ms, nowMs_);
  }
  PostInputAtMs(ms, event);
  return ms;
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
void Device::ContinueOnRealClock() {
  impl_->ContinueOnRealClock();
}
void Device::AttachDataDir(const std::string& dir) {
  impl_->AttachDataDir(dir);
}
bool Device::FrontTimerRunning() const {
  return impl_->FrontTimerRunning();
}
bool Device::Frozen() const {
  return impl_->Frozen();
}
Device::Rest Device::AtRest() const {
  return impl_->AtRest();
}
int64_t Device::PostInputAtOrAfterTick(int64_t tick, const InputEvent& event) {
  return impl_->PostInputAtOrAfterMs(tick * 10, event) / 10;
}

}  // namespace device
