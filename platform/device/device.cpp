// The device core: power on and off, which device the services reach, and the host's handle.
// The CPU, the clock, the services, the display and the applications have files of their own.
#include <atomic>
#include <cstring>
#include <vector>

#include "platform/device/device_impl.h"
#include "platform/device/device_state.h"
#include "platform/device/module_loader.h"

namespace device {

namespace {

std::atomic<FirstRecordFunction> gFirstRecord{nullptr};
// The devices powered on from this OS thread and still on, latest last: the services reach the
// latest when no device is being stepped here, as when a test draws from its own thread.
thread_local std::vector<DeviceImpl*> tPoweredOn;

}  // namespace

DeviceImpl* CurrentDevice() {
  if (DeviceImpl* stepping = SteppingDevice()) return stepping;
  return tPoweredOn.empty() ? nullptr : tPoweredOn.back();
}
void SetFirstRecordFunction(FirstRecordFunction function) {
  gFirstRecord.store(function);
}
FirstRecordFunction GetFirstRecordFunction() {
  return gFirstRecord.load();
}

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
  for (auto& entry : presets_) {
    if (entry.database == database && entry.id == id) {
      entry.data = std::move(data);
      return;
    }
  }
  presets_.push_back({database, id, std::move(data)});
}

bool DeviceImpl::PowerOn(std::function<void()> entry, int32_t stackSize, std::string* error) {
  if (on_ || Stepping()) {
    if (error != nullptr) *error = "the device is already on";
    return false;
  }
  on_ = true;
  poweringOff_ = false;
  nowMs_ = 0;
  applications_.clear();
  front_ = kHomeScreen;
  homeThread_ = nullptr;
  std::memset(homeSurface_->pixels, 0, sizeof homeSurface_->pixels);
  tones_.clear();
  runMarks_.clear();
  currentImages_ = firstImages_ = presetImages_;
  tPoweredOn.push_back(this);
  entryThread_ = NewThread(std::move(entry), kHomeScreen, stackSize);
  StepScope stepping(this);
  RunReady();
  return true;
}

bool DeviceImpl::IsOn() const {
  return on_;
}

void DeviceImpl::PowerOff() {
  if (!on_ || Stepping()) return;
  {
    StepScope stepping(this);
    KillEveryThread();
  }
  timers_.clear();
  inputs_.clear();
  on_ = false;
  std::erase(tPoweredOn, this);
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
  return impl_->PowerOn(std::move(entry), 0, nullptr);
}
void Device::PowerOff() {
  impl_->PowerOff();
}
bool Device::IsOn() const {
  return impl_->IsOn();
}
void Device::RunUntilTick(int64_t tick) {
  impl_->RunUntilMs(tick * 10);
}
void Device::PostInputAtTick(int64_t tick, const InputEvent& event) {
  impl_->PostInputAtMs(tick * 10, event);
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

std::vector<Tone> Device::TonesSince(size_t from) const {
  return impl_->TonesSince(from);
}
size_t Device::ToneCount() const {
  return impl_->ToneCount();
}
const std::vector<RunMarkAt>& Device::RunMarks() const {
  return impl_->RunMarks();
}
void Device::SetFont(const FontRecord* font) {
  impl_->SetDefaultFont(font);
}

}  // namespace device
