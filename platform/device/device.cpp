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

// Atomic because it is shared by the whole process, while devices may be stepped from several OS
// threads.
std::atomic<FirstRecordFunction> gFirstRecord{nullptr};
// The devices powered on from this OS thread and still on, latest last: the services reach the
// latest when no device is being stepped here, as when a test draws from its own thread.
thread_local std::vector<DeviceImpl*> tPoweredOn;

}  // namespace

// The device being stepped comes first, then the one most recently powered on or woken from this
// OS thread; null when there is neither.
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

// The config is copied, not moved: what the host allocated stays the host's, and the copy lies in
// the handheld's memory.
DeviceImpl::DeviceImpl(const DeviceConfig& config, Region* region, DeviceOutside* outside)
    : config_(config),
      region_(region),
      outsideWithoutRegion_(region == nullptr ? outside : nullptr),
      homeSurface_(std::make_unique<Surface>(Width(), Height())) {}

// With a region, the host-side state is reached through region_->user, which Device sets before it
// builds this object. The device record lies in the region and is overwritten by a restore, so a
// direct pointer in it would be brought back from the snapshot; outsideWithoutRegion_ is null in
// that case.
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
  // A later preset for the same database and id replaces the earlier one, so the list holds at
  // most one entry for each pair.
  for (auto& entry : presets) {
    if (entry.database == database && entry.id == id) {
      entry.data = std::move(data);
      return;
    }
  }
  presets.push_back({database, id, std::move(data)});
}

// Refused while the device is on or being stepped. Otherwise it resets the handheld's state and
// the host-side logs, makes the entry thread and runs it together with whatever it starts until
// RunReady returns. `error` may be null.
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
    // These logs belong to the host, so they are changed outside the handheld's memory. Pending
    // inputs are not cleared here but in PowerOff, so input posted before power-on stays queued.
    OutsideRegion host;
    Out().tones.clear();
    Out().tonesForgotten = 0;
    Out().runMarks.clear();
    Out().filesLooked.clear();
    Out().firstImages = Out().presetImages;
    tPoweredOn.push_back(this);
  }
  // A copy made here, in the handheld's memory: a moved function would keep the host's storage.
  std::function<void()> own = entry;
  entryThread_ = NewThread(std::move(own), kHomeScreen, stackSize);
  // Marks this device as the one being stepped, so that CurrentDevice finds it for service calls
  // made by the threads RunReady runs.
  StepScope stepping(this);
  RunReady();
  return true;
}

// The last step of WakeFrom: it does the host-side part of PowerOn that restoring memory cannot
// do. Erasing before adding keeps a single entry for the device and makes it the latest.
void DeviceImpl::Woken() {
  OutsideRegion host;
  Out().firstImages = Out().presetImages;
  std::erase(tPoweredOn, this);
  tPoweredOn.push_back(this);
}

bool DeviceImpl::IsOn() const {
  return on_;
}

// Does nothing when the device is off or is being stepped, so a thread of the device cannot end
// the device under itself. It belongs on the OS thread that powered the device on, because
// tPoweredOn is that thread's own list.
void DeviceImpl::PowerOff() {
  if (!on_ || Stepping()) return;
  {
    // Threads are unwound with the device marked as stepping, so services they reach on the way
    // out find this device. Timers and inputs are dropped only after that.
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
  // Where the files are kept is the host's: a handheld powered on with a data directory and one
  // replayed in memory and given it later hold the same bytes.
  outside_->dataDir = config.dataDir;
  DeviceConfig handheld = config;
  handheld.dataDir.clear();
  // From here on allocations come from the region, which makes the DeviceImpl its first block.
  // WakeFrom depends on that position, so nothing else should be allocated in this scope before
  // it.
  Region::Scope inside(region_);
  impl_.reset(new DeviceImpl(handheld, region_, outside_.get()));
}
// The order matters: threads end first, then the DeviceImpl is destroyed, and only then the region
// it lies in. outside_ is a member and outlives all three steps.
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
  // Only the entry pointer is captured, so the function does not depend on `loaded`, which ends
  // with this call.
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
// A tick is 10 ms, so tick 3 runs the device up to 30 ms. PostInputAtTick converts in the same
// way.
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
  // The image covers the handheld's memory alone. The fields after it are copies of what lives
  // outside that memory in DeviceOutside, which a restore of the region would not bring back.
  RegionImage region;
  std::deque<DeviceOutside::PendingInput> inputs;
  uint64_t inputOrder = 0;
  std::vector<Tone> sounding;  // the tones still sounding at its instant
  std::vector<RunMarkAt> marks;
  int64_t ms = 0;
};

// These members are defaulted here and not in the header because unique_ptr needs the complete
// Data type to destroy it.
Snapshot::Snapshot() = default;
Snapshot::~Snapshot() = default;
Snapshot::Snapshot(Snapshot&&) noexcept = default;
Snapshot& Snapshot::operator=(Snapshot&&) noexcept = default;
// True for a snapshot never taken and for one that was moved from, whose data_ is null.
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
  // An existing Data is used again, so repeated snapshots into one object can keep their buffers.
  if (into->data_ == nullptr) into->data_ = std::make_unique<Snapshot::Data>();
  Snapshot::Data& d = *into->data_;
  region_->Snapshot(&d.region);
  const DeviceOutside& out = *outside_;
  d.inputs = out.inputs;
  d.inputOrder = out.inputOrder;
  d.ms = impl_->NowMs();
  d.sounding.clear();
  // Walks back from the newest tone and stops at the first that started more than 60000 ms before
  // the snapshot. At 100000 ms, a tone started at 39999 ends the search.
  for (auto tone = out.tones.rbegin(); tone != out.tones.rend(); ++tone) {
    // Tones are logged as they start, so the sounding ones are among the last few.
    if (tone->startMs + 60000 < d.ms) break;
    // A tone that ends exactly at the snapshot's instant is over: at 100000 ms, one started at
    // 99900 is kept with length 250 and left out with length 100. Inserting at the front puts the
    // tones back in starting order.
    if (tone->startMs + tone->lengthMs > d.ms) d.sounding.insert(d.sounding.begin(), *tone);
  }
  d.marks = out.runMarks;
  return true;
}

bool Device::RestoreSnapshot(const Snapshot& from) {
  // Restore comes last in the condition, so memory is touched only once the other checks have
  // passed. On failure the host-side inputs, tones and marks stay as they are.
  if (!CanSnapshot() || from.Empty() || !region_->Restore(from.data_->region)) return false;
  OutsideRegion host;
  const Snapshot::Data& d = *from.data_;
  outside_->inputs = d.inputs;
  outside_->inputOrder = d.inputOrder;
  outside_->tones = d.sounding;
  // The tone log now starts with the sounding tones alone, so its indices count from zero again. A
  // host must drop tone indices it kept from before the restore.
  outside_->tonesForgotten = 0;
  outside_->runMarks = d.marks;
  return true;
}

// Also 0 while the device is off.
uint64_t Device::StateHash() const {
  return region_ != nullptr && impl_->IsOn() ? region_->Hash() : 0;
}

// Needs no powered-on device, so a host can compare it with a stored snapshot's identity before
// calling WakeFrom.
std::string Device::MemoryIdentity() const {
  if (!Region::SnapshotsWork() || region_ == nullptr || !region_->AtHomeAddress()) return {};
  return region_->Identity();
}

// Requires a device that is off and whose region has the same base as the snapshot's, since
// pointers inside the image are absolute addresses. IsOn is asked again after Restore because the
// on flag then comes from the restored bytes. The identity is not compared here; Snapshot::Decode
// hands it to the caller for that.
bool Device::WakeFrom(const Snapshot& from) {
  if (impl_->IsOn() || from.Empty() || region_ == nullptr || !Region::SnapshotsWork() ||
      from.data_->region.base != region_->Base())
    return false;
  // The device record is the region's first block in every process: the restored one lies
  // where this one does, and takes its place.
  if (!region_->Restore(from.data_->region) || !impl_->IsOn()) return false;
  OutsideRegion host;
  const Snapshot::Data& d = *from.data_;
  outside_->inputs = d.inputs;
  outside_->inputOrder = d.inputOrder;
  outside_->tones = d.sounding;
  outside_->runMarks = d.marks;
  impl_->Woken();
  return true;
}

namespace {

void PutU64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
// Reads 64-bit words, low byte first. Once a read fails, `ok` stays false, so callers can read
// several values and check once. `at` must never pass the end, or the subtractions from the size
// would wrap.
struct Reader {
  const std::vector<uint8_t>& bytes;
  size_t at = 0;
  bool ok = true;
  uint64_t U64() {
    if (bytes.size() - at < 8) {
      ok = false;
      return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t(bytes[at + size_t(i)]) << (8 * i);
    at += 8;
    return v;
  }
  // A count of items of `each` bytes that the rest can hold.
  size_t Count(size_t each) {
    // Dividing what is left avoids an overflow in n * each. With 50 bytes left and 24 to an item,
    // 2 items fit and a count of 3 is refused. A failed count is returned as 0, so loops over it
    // do not run.
    const uint64_t n = U64();
    if (!ok || n > (bytes.size() - at) / each) ok = false;
    return ok ? size_t(n) : 0;
  }
};
constexpr uint64_t kSnapshotMagic = 0x31545357'4C;  // "LWST1"

}  // namespace

// Writes words of eight bytes in the exact order Decode reads them, with a count ahead of each
// variable part. An empty snapshot gives no bytes, which Decode refuses.
std::vector<uint8_t> Snapshot::Encode(const std::string& identity) const {
  std::vector<uint8_t> out;
  if (Empty()) return out;
  const Data& d = *data_;
  PutU64(out, kSnapshotMagic);
  PutU64(out, identity.size());
  out.insert(out.end(), identity.begin(), identity.end());
  PutU64(out, d.region.base);
  PutU64(out, d.region.heapBytes);
  PutU64(out, d.region.bytes.size());
  out.insert(out.end(), d.region.bytes.begin(), d.region.bytes.end());
  PutU64(out, d.inputs.size());
  for (const auto& input : d.inputs) {
    PutU64(out, uint64_t(input.ms));
    PutU64(out, input.order);
    // The kind takes the lowest 8 bits and the character the 32 above them: a Key (3) with
    // character 65 packs to 65 * 256 + 3 = 16643.
    PutU64(out, uint64_t(input.event.kind) | uint64_t(uint32_t(input.event.character)) << 8);
  }
  PutU64(out, d.inputOrder);
  PutU64(out, d.sounding.size());
  for (const Tone& t : d.sounding) {
    PutU64(out, uint64_t(t.startMs));
    // Going through uint32_t first keeps a negative value from spreading its sign bits into the
    // other half of the word.
    PutU64(out, uint64_t(uint32_t(t.frequency)) | uint64_t(uint32_t(t.lengthMs)) << 32);
    PutU64(out, uint64_t(uint32_t(t.volume)) | uint64_t(uint32_t(t.duty)) << 32);
  }
  PutU64(out, d.marks.size());
  for (const RunMarkAt& m : d.marks) {
    PutU64(out, uint64_t(m.ms));
    PutU64(out, uint64_t(m.mark) | uint64_t(uint32_t(m.level)) << 32);
  }
  PutU64(out, uint64_t(d.ms));
  return out;
}

// Builds a separate Data and hands it over only when all bytes have been read and accepted, so
// *into is unchanged on failure. *identity is assigned early and may have changed even when the
// result is false.
bool Snapshot::Decode(const std::vector<uint8_t>& bytes, Snapshot* into, std::string* identity) {
  Reader in{bytes};
  if (in.U64() != kSnapshotMagic) return false;
  auto d = std::make_unique<Data>();
  const size_t idBytes = in.Count(1);
  if (!in.ok) return false;
  identity->assign(bytes.begin() + std::ptrdiff_t(in.at),
                   bytes.begin() + std::ptrdiff_t(in.at + idBytes));
  in.at += idBytes;
  d->region.base = uintptr_t(in.U64());
  d->region.heapBytes = size_t(in.U64());
  const size_t regionBytes = in.Count(1);
  // The heap part must lie within the image. Both numbers come from the file, so they are compared
  // before any bytes are copied.
  if (!in.ok || d->region.heapBytes > regionBytes) return false;
  d->region.bytes.assign(bytes.begin() + std::ptrdiff_t(in.at),
                         bytes.begin() + std::ptrdiff_t(in.at + regionBytes));
  in.at += regionBytes;
  // An input is three words, 24 bytes. Count has checked that they all fit, so the reads inside
  // the loop cannot run out; tones take 24 bytes as well and marks 16.
  for (size_t n = in.Count(24); n > 0; --n) {
    DeviceOutside::PendingInput p{};
    p.ms = int64_t(in.U64());
    p.order = in.U64();
    const uint64_t e = in.U64();
    // Home is the last kind, so a greater number is refused before it is cast to the enum. Run
    // marks are checked against Over in the same way.
    if (uint8_t(e) > uint8_t(InputKind::Home)) return false;
    p.event = {InputKind(uint8_t(e)), int32_t(uint32_t(e >> 8))};
    d->inputs.push_back(p);
  }
  d->inputOrder = in.U64();
  for (size_t n = in.Count(24); n > 0; --n) {
    Tone t;
    t.startMs = int64_t(in.U64());
    const uint64_t fl = in.U64(), vd = in.U64();
    t.frequency = int32_t(uint32_t(fl));
    t.lengthMs = int32_t(uint32_t(fl >> 32));
    t.volume = int32_t(uint32_t(vd));
    t.duty = int32_t(uint32_t(vd >> 32));
    d->sounding.push_back(t);
  }
  for (size_t n = in.Count(16); n > 0; --n) {
    RunMarkAt m;
    m.ms = int64_t(in.U64());
    const uint64_t ml = in.U64();
    if (uint8_t(ml) > uint8_t(RunMark::Over)) return false;
    m.mark = RunMark(uint8_t(ml));
    m.level = int32_t(uint32_t(ml >> 32));
    d->marks.push_back(m);
  }
  d->ms = int64_t(in.U64());
  // Catches a missing final word as well as bytes left over after it, so only an exact length is
  // accepted.
  if (!in.ok || in.at != bytes.size()) return false;
  into->data_ = std::move(d);
  return true;
}

uintptr_t Device::MemoryAddress() const {
  return region_ != nullptr && region_->AtHomeAddress() ? region_->Base() : 0;
}

}  // namespace device
