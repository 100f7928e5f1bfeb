// The device core: power on and off, the one device that is on, and the host's handle. The CPU,
// the clock, the services, the display and the applications have files of their own.
#include <atomic>
#include <cstring>

#include "platform/device/device_impl.h"
#include "platform/device/device_state.h"
#include "platform/device/module_loader.h"

namespace device {

namespace {

// Switches a device on and off and gives the host its handle, Device, which passes calls on to a
// DeviceImpl. PowerOn claims the process-wide device pointer, resets the state of the last run,
// makes the entry thread, and then starts a clock thread or waits until the device is idle.
// PowerOff stops the clock, unwinds the threads one by one and gives up the pointer last, so
// another device can start only after that.
std::atomic<DeviceImpl*> gDevice{nullptr};
// Null until something sets it; RecordDatabase's constructor registers its handle lookup here.
std::atomic<FirstRecordFunction> gFirstRecord{nullptr};
std::mutex gPowerMutex;  // one device on at a time

}  // namespace

DeviceImpl* CurrentDevice() {
  // Pairs with the release store in PowerOn: a thread that sees the pointer also sees the
  // constructed device. It does not keep the device alive.
  return gDevice.load(std::memory_order_acquire);
}
void SetFirstRecordFunction(FirstRecordFunction function) {
  gFirstRecord.store(function);
}
FirstRecordFunction GetFirstRecordFunction() {
  return gFirstRecord.load();
}

// dataDir_ reads config_ because the parameter has been moved from by then, so config_ must stay
// declared before it.
DeviceImpl::DeviceImpl(DeviceConfig config)
    : config_(std::move(config)),
      dataDir_(config_.dataDir),
      homeSurface_(std::make_unique<Surface>(Width(), Height())) {}

DeviceImpl::~DeviceImpl() {
  PowerOff();
}

// ---------------------------------------------------------------------------------------------
// Power

void DeviceImpl::PresetRecord(const std::string& database, int32_t id, std::vector<uint8_t> data) {
  std::lock_guard<std::mutex> lock(mutex_);
  // At most one entry is kept per database and id; a later preset replaces the data of the earlier
  // one.
  for (auto& entry : presets_) {
    if (entry.database == database && entry.id == id) {
      entry.data = std::move(data);
      return;
    }
  }
  presets_.push_back({database, id, std::move(data)});
}

bool DeviceImpl::PowerOn(std::function<void()> entry, int32_t stackSize, std::string* error) {
  {
    std::lock_guard<std::mutex> power(gPowerMutex);
    // The check and the claim share one lock, so two devices cannot both pass. A refusal, also
    // when this same device is on, changes nothing.
    if (gDevice.load() != nullptr) {
      if (error != nullptr) *error = "another device is already on";
      return false;
    }
    gDevice.store(this, std::memory_order_release);
  }
  std::unique_lock<std::mutex> lock(mutex_);
  on_ = true;
  poweringOff_ = false;
  nowMs_ = 0;
  applications_.clear();
  front_ = kHomeScreen;
  homeThread_ = nullptr;
  std::memset(homeSurface_->pixels, 0, sizeof homeSurface_->pixels);
  tones_.clear();
  // Each run starts from the preset images, not from what the last run noted.
  currentImages_ = firstImages_ = presetImages_;
  epoch_ = std::chrono::steady_clock::now();
  entryThread_ = NewThread(std::move(entry), kHomeScreen, stackSize);
  if (config_.clock == ClockMode::Real) {
    stopClock_ = false;
    clockThread_ = std::thread([this] { ClockLoop(); });
  } else {
    Dispatch();
    // The wait gives up mutex_ while it sleeps, so the device's threads can take it.
    idle_.wait(lock, [this] { return Idle(); });
    // Threads that already ended (an entry that registers and returns) are joined at once.
    std::vector<std::thread> joinable;
    ReapFinished(joinable);
    // Joining with mutex_ held could deadlock with a thread that needs it to finish.
    lock.unlock();
    for (auto& t : joinable) t.join();
  }
  return true;
}

bool DeviceImpl::IsOn() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return on_;
}

void DeviceImpl::PowerOff() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!on_) return;
  if (clockThread_.joinable()) {
    stopClock_ = true;
    clock_.notify_all();
    // The clock thread may need mutex_ to see stopClock_, so it is released for the join.
    lock.unlock();
    clockThread_.join();
    lock.lock();
  }
  // Let whatever runs reach its next blocking call (handing the CPU to no one else), then unwind
  // the threads one at a time, in the order they were made, each holding the CPU while its
  // destructors run.
  poweringOff_ = true;
  idle_.notify_all();
  idle_.wait(lock, [this] { return cpu_ == nullptr; });
  // No queued thread may take the CPU now; the loop below picks who runs.
  ready_.clear();
  for (;;) {
    Thread* victim = nullptr;
    // The search restarts from the front each round, so a thread added during an unwind is also
    // found.
    for (auto& t : threads_) {
      if (!t->finished) {
        victim = t.get();
        break;
      }
    }
    if (victim == nullptr) break;
    victim->killed = true;
    cpu_ = victim;
    victim->wake->release();
    idle_.wait(lock, [victim] { return victim->finished; });
  }
  std::vector<std::thread> joinable;
  ReapFinished(joinable);
  timers_.clear();
  inputs_.clear();
  on_ = false;
  lock.unlock();
  for (auto& t : joinable) t.join();
  // Cleared only now, so destructors run by the unwinding threads still find their device through
  // CurrentDevice.
  std::lock_guard<std::mutex> power(gPowerMutex);
  gDevice.store(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Device: the host's handle

Device::Device(DeviceConfig config) : impl_(std::make_unique<DeviceImpl>(std::move(config))) {}
Device::~Device() {
  impl_->PowerOff();
}
const DeviceConfig& Device::Config() const {
  return impl_->Config();
}
void Device::PresetRecord(const std::string& database, int32_t id, std::vector<uint8_t> data) {
  impl_->PresetRecord(database, id, std::move(data));
}
// The module is loaded before the device is touched, so a bad one leaves it off. `error` may be
// null.
bool Device::PowerOn(const RimHeader* module, std::string* error) {
  LoadedModule loaded;
  std::string why;
  if (!LoadModule(module, &loaded, &why)) {
    if (error != nullptr) *error = why;
    return false;
  }
  RimThreadFunction entry = loaded.entry;
  return impl_->PowerOn([entry] { entry(); }, loaded.stackSize, error);
}
bool Device::PowerOnWithEntry(std::function<void()> entry) {
  // The null error pointer means a refusal shows only as false.
  return impl_->PowerOn(std::move(entry), 0, nullptr);
}
void Device::PowerOff() {
  impl_->PowerOff();
}
bool Device::IsOn() const {
  return impl_->IsOn();
}
void Device::RunUntilTick(int64_t tick) {
  // A tick is 10 ms, so tick 150 runs the device until 1500 ms.
  impl_->RunUntilMs(tick * 10);
}
void Device::PostInputAtTick(int64_t tick, const InputEvent& event) {
  impl_->PostInputAtMs(tick * 10, event);
}
void Device::PostInput(const InputEvent& event) {
  impl_->PostInput(event);
}
void Device::SetFrozen(bool frozen) {
  impl_->SetFrozen(frozen);
}
int64_t Device::NowMs() const {
  return impl_->NowMs();
}
int64_t Device::NextEventMs() const {
  return impl_->NextEventMs();
}
uint64_t Device::DisplayChanges() const {
  return impl_->DisplayChanges();
}
DisplayImage Device::ReadDisplay() const {
  return impl_->ReadDisplay();
}

DisplayImage Device::ReadDisplayAtTick(int64_t tick, int32_t timeoutMs) {
  // Only the tick is scaled: tick 25 asks for the display at 250 ms, while timeoutMs goes through
  // unchanged.
  return impl_->ReadDisplayAtMs(tick * 10, timeoutMs);
}
std::vector<Tone> Device::TonesSince(size_t from) const {
  return impl_->TonesSince(from);
}
size_t Device::ToneCount() const {
  return impl_->ToneCount();
}
void Device::SetChangeListener(std::function<void()> listener) {
  impl_->SetChangeListener(std::move(listener));
}
void Device::SetFont(const FontRecord* font) {
  impl_->SetDefaultFont(font);
}

}  // namespace device
