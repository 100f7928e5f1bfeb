// The device core: power on and off, which device the services reach, and the host's handle.
// The CPU, the clock, the services, the display and the applications have files of their own.
#include <atomic>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/device/device_impl.h"
#include "platform/device/device_state.h"
#include "platform/device/module_loader.h"
#include "platform/device/region.h"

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

DeviceImpl::DeviceImpl(DeviceConfig config, Region* region, DeviceOutside* outside)
    : config_(std::move(config)),
      region_(region),
      outsideWithoutRegion_(region == nullptr ? outside : nullptr),
      homeSurface_(std::make_unique<Surface>(Width(), Height())) {
  OutsideRegion host;
  Out().dataDir = config_.dataDir;
}

DeviceOutside& DeviceImpl::Out() const {
  return region_ != nullptr ? *static_cast<DeviceOutside*>(region_->user) : *outsideWithoutRegion_;
}

DeviceImpl::~DeviceImpl() {
  PowerOff();
}

// ---------------------------------------------------------------------------------------------
// Power

void DeviceImpl::PresetRecord(const std::string& database, int32_t id, std::vector<uint8_t> data) {
  OutsideRegion host;
  auto& presets = Out().presets;
  for (auto& entry : presets) {
    if (entry.database == database && entry.id == id) {
      entry.data = std::move(data);
      return;
    }
  }
  presets.push_back({database, id, std::move(data)});
}

bool DeviceImpl::PowerOn(std::function<void()> entry, int32_t stackSize, std::string* error) {
  if (on_ || Stepping()) {
    if (error != nullptr) *error = "the device is already on";
    return false;
  }
  Region::Scope inside(region_);
  on_ = true;
  poweringOff_ = false;
  nowMs_ = 0;
  applications_.clear();
  front_ = kHomeScreen;
  homeThread_ = nullptr;
  std::memset(homeSurface_->pixels, 0, sizeof homeSurface_->pixels);
  currentImages_.clear();
  {
    OutsideRegion host;
    Out().tones.clear();
    Out().tonesForgotten = 0;
    Out().runMarks.clear();
    Out().filesLooked.clear();
    Out().firstImages = Out().presetImages;
    tPoweredOn.push_back(this);
  }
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
  Out().inputs.clear();
  on_ = false;
  std::erase(tPoweredOn, this);
}

// ---------------------------------------------------------------------------------------------
// Device: the host's handle

Device::Device(DeviceConfig config)
    : region_(config.ownMemory ? Region::Create() : nullptr),
      outside_(std::make_unique<DeviceOutside>()) {
  if (region_ != nullptr) region_->user = outside_.get();
  Region::Scope inside(region_);
  impl_.reset(new DeviceImpl(std::move(config), region_, outside_.get()));
}
Device::~Device() {
  impl_->PowerOff();
  impl_.reset();
  Region::Destroy(region_);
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
bool Device::InputPending() const {
  return !outside_->inputs.empty();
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
void Device::ForgetTones(int64_t endedByMs) {
  OutsideRegion host;
  impl_->ForgetTones(endedByMs);
}
const std::vector<RunMarkAt>& Device::RunMarks() const {
  return impl_->RunMarks();
}
void Device::SetFont(const FontRecord* font) {
  impl_->SetDefaultFont(font);
}

}  // namespace device

namespace device {

// ---------------------------------------------------------------------------------------------
// Snapshots

struct Snapshot::Data {
  RegionImage region;
  std::deque<DeviceOutside::PendingInput> inputs;
  uint64_t inputOrder = 0;
  std::vector<Tone> sounding;  // the tones still sounding at its instant
  std::vector<RunMarkAt> marks;
  int64_t ms = 0;
};

Snapshot::Snapshot() = default;
Snapshot::~Snapshot() = default;
Snapshot::Snapshot(Snapshot&&) noexcept = default;
Snapshot& Snapshot::operator=(Snapshot&&) noexcept = default;
bool Snapshot::Empty() const {
  return data_ == nullptr || data_->region.bytes.empty();
}
size_t Snapshot::Bytes() const {
  return data_ == nullptr ? 0 : data_->region.bytes.size();
}
int64_t Snapshot::Ms() const {
  return data_ == nullptr ? 0 : data_->ms;
}

bool Device::CanSnapshot() const {
  return Region::SnapshotsWork() && region_ != nullptr && impl_->IsOn();
}

bool Device::TakeSnapshot(Snapshot* into) const {
  if (!CanSnapshot()) return false;
  OutsideRegion host;
  if (into->data_ == nullptr) into->data_ = std::make_unique<Snapshot::Data>();
  Snapshot::Data& d = *into->data_;
  region_->Snapshot(&d.region);
  const DeviceOutside& out = *outside_;
  d.inputs = out.inputs;
  d.inputOrder = out.inputOrder;
  d.ms = impl_->NowMs();
  d.sounding.clear();
  for (auto tone = out.tones.rbegin(); tone != out.tones.rend(); ++tone) {
    // Tones are logged as they start, so the sounding ones are among the last few.
    if (tone->startMs + 60000 < d.ms) break;
    if (tone->startMs + tone->lengthMs > d.ms) d.sounding.insert(d.sounding.begin(), *tone);
  }
  d.marks = out.runMarks;
  return true;
}

bool Device::RestoreSnapshot(const Snapshot& from) {
  if (!CanSnapshot() || from.Empty() || !region_->Restore(from.data_->region)) return false;
  OutsideRegion host;
  const Snapshot::Data& d = *from.data_;
  outside_->inputs = d.inputs;
  outside_->inputOrder = d.inputOrder;
  outside_->tones = d.sounding;
  outside_->tonesForgotten = 0;
  outside_->runMarks = d.marks;
  return true;
}

uint64_t Device::StateHash() const {
  return region_ != nullptr && impl_->IsOn() ? region_->Hash() : 0;
}

uintptr_t Device::MemoryAddress() const {
  return region_ != nullptr && region_->AtHomeAddress() ? region_->Base() : 0;
}

}  // namespace device
