// Power-on, restore and rewind, all by replay of the input log.
#include "host/session/handheld.h"

#include <algorithm>
#include <chrono>

namespace {

bool PowerOnDevice(device::Device& dev, const HandheldSetup& setup, std::string* error) {
  if (setup.entry) return dev.PowerOnWithEntry(setup.entry);
  return dev.PowerOn(setup.module, error);
}

// Runs to `tick`; from the watch's first tick on, an instant at a time, so that each picture is
// seen at the tick it appeared.
void RunWatched(device::Device& dev, int64_t tick, const ReplayWatch* watch, uint64_t* seen) {
  if (watch == nullptr || tick < watch->fromTick) {
    dev.RunUntilTick(tick);
    return;
  }
  if (dev.NowTick() < watch->fromTick) dev.RunUntilTick(watch->fromTick);
  for (;;) {
    const int64_t step = NextInstantTick(dev, tick);
    dev.RunUntilTick(step);
    if (dev.DisplayChanges() != *seen) {
      *seen = dev.DisplayChanges();
      watch->picture(dev.NowTick(), dev.ReadDisplay());
    }
    if (step >= tick) return;
  }
}

constexpr int64_t kKeepEveryTicks = 100;  // a second of the handheld's time
constexpr size_t kKeptStates = 600;       // ten minutes of them before the oldest thin out
constexpr size_t kPinnedStates = 8;

uint64_t Mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h * 0xFF51AFD7ED558CCDull;
}

// The hash of a history's start: what a log powers on with.
uint64_t StartLineage(const SessionLog& log) {
  uint64_t h = Mix(uint64_t(log.type), uint64_t(log.startOnHome));
  h = Mix(h, uint64_t(log.startTick));
  for (const device::DatabaseImage& image : log.databases) {
    for (char c : image.name) h = Mix(h, uint8_t(c));
    for (uint8_t b : image.bytes) h = Mix(h, b);
  }
  return h;
}

uint64_t NextLineage(uint64_t h, const SessionInput& input) {
  return Mix(h, uint64_t(input.tick) << 16 ^ uint64_t(input.event.kind) << 8 ^
                    uint64_t(input.late) ^ uint64_t(uint32_t(input.event.character)) << 40);
}

// The hash of `log`'s start and of its first `count` inputs.
uint64_t LineageOf(const SessionLog& log, size_t count) {
  uint64_t h = StartLineage(log);
  size_t i = 0;
  for (auto input = log.inputs.begin(); i < count; ++input, ++i) h = NextLineage(h, *input);
  return h;
}

// A state of `inputs` inputs at `tick` stands on `log`'s way when none of its later inputs comes
// before that tick.
bool NothingLaterBefore(const SessionLog& log, size_t inputs, int64_t tick) {
  return inputs >= log.inputs.size() || log.inputs[inputs].tick >= tick;
}

}  // namespace

int64_t NextInstantTick(const device::Device& dev, int64_t limit) {
  const int64_t next = dev.NextEventMs();
  if (next < 0) return limit;
  return std::min(limit, std::max(dev.NowTick(), (next + device::kTickMs - 1) / device::kTickMs));
}

namespace {

// A fresh device for the replay of `log`, powered on; null with the reason in *error.
std::unique_ptr<device::Device> ReplayDevice(const SessionLog& log, const HandheldSetup& setup,
                                             std::string* error) {
  device::DeviceConfig config;
  config.ownMemory = !setup.entry;  // a test's entry may fill the test's own containers
  config.type = log.type;
  config.startOnHome = log.startOnHome;
  auto dev = std::make_unique<device::Device>(config);
  dev->PresetDatabases(log.databases);
  if (!PowerOnDevice(*dev, setup, error)) return nullptr;
  return dev;
}

// Posts one input of a replay. Each goes in as its tick comes (just before it, or once the
// device had settled at it for a late one), so the device's queue stays short however long the
// log; no one hears a replay's tones but those sounding at its end.
void Feed(device::Device& dev, const SessionInput& input, const ReplayWatch* watch, uint64_t* seen,
          size_t* posted) {
  const int64_t before = input.late ? input.tick : input.tick - 1;
  if (input.late || before > dev.NowTick()) RunWatched(dev, before, watch, seen);
  dev.PostInputAtTick(input.tick, input.event);
  if (++*posted % 4096 == 0) dev.ForgetTones(dev.NowMs());
}

}  // namespace

std::unique_ptr<device::Device> ReplaySession(const SessionLog& log, const HandheldSetup& setup,
                                              std::string* error, const ReplayWatch* watch) {
  auto dev = ReplayDevice(log, setup, error);
  if (dev == nullptr) return nullptr;
  uint64_t seen = ~uint64_t(0);
  size_t posted = 0;
  for (const SessionInput& input : log.inputs) Feed(*dev, input, watch, &seen, &posted);
  RunWatched(*dev, log.tick, watch, &seen);
  return dev;
}

struct Handheld::ReplayJob {
  SessionLog log;
  std::unique_ptr<device::Device> dev;
  const ReplayWatch* watch = nullptr;
  InputList::Iterator next;
  uint64_t seen = ~uint64_t(0);
  size_t posted = 0;
  uint64_t lineage = 0;
};

bool Handheld::BeginRestore(SessionLog log, std::string* error, const ReplayWatch* watch) {
  // A state to start from costs no replay: at once.
  if (const KeptState* state = KeptStateFor(log, log.tick)) {
    RestoreKept(state, std::move(log), watch);
    return true;
  }
  wokeFromState_ = !log.state.empty() && WakeFromStored(log, watch);
  if (wokeFromState_) return true;
  PowerOff();
  device_.reset();
  ++generation_;
  auto job = std::make_unique<ReplayJob>();
  job->dev = ReplayDevice(log, setup_, error);
  if (job->dev == nullptr) return false;
  job->log = std::move(log);
  job->watch = watch;
  job->next = job->log.inputs.begin();
  job->lineage = StartLineage(job->log);
  job_ = std::move(job);
  return true;
}

bool Handheld::ContinueRestore(int64_t budgetMs, double* done) {
  ReplayJob& job = *job_;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(budgetMs);
  const InputList::Iterator end = job.log.inputs.end();
  while (job.next != end) {
    Feed(*job.dev, *job.next, job.watch, &job.seen, &job.posted);
    job.lineage = NextLineage(job.lineage, *job.next);
    ++job.next;
    if (job.posted % 64 == 0 && std::chrono::steady_clock::now() >= until) {
      *done = double(job.posted) / double(job.log.inputs.size());
      return false;
    }
  }
  RunWatched(*job.dev, job.log.tick, job.watch, &job.seen);
  device_ = std::move(job.dev);
  device_->AttachDataDir(setup_.dataDir);
  settled_ = true;
  ForgetKept();
  lineage_ = job.lineage;
  history_.Start(std::move(job.log));
  job_.reset();
  *done = 1;
  return true;
}

Handheld::Handheld(HandheldSetup setup) : setup_(std::move(setup)) {}

Handheld::~Handheld() {
  PowerOff();
}

void Handheld::PowerOff() {
  if (job_ != nullptr) job_->dev->PowerOff();
  job_.reset();
  if (device_ != nullptr) device_->PowerOff();
}

bool Handheld::PowerOn(device::DeviceType type, const std::vector<Preset>& presets,
                       std::string* error) {
  PowerOff();
  device_.reset();
  ++generation_;
  // Afresh: the player's databases, loaded by the device itself.
  ForgetKept();
  device::DeviceConfig config;
  config.ownMemory = !setup_.entry;
  config.type = type;
  config.dataDir = setup_.dataDir;
  config.startOnHome = setup_.startOnHome;
  device_ = std::make_unique<device::Device>(config);
  for (const Preset& preset : presets) {
    device_->PresetRecord(preset.database, preset.id, preset.data);
  }
  if (!PowerOnDevice(*device_, setup_, error)) {
    device_.reset();
    return false;
  }
  RunUntilTick(0);
  SessionLog start;
  start.type = type;
  start.startOnHome = setup_.startOnHome;
  start.databases = device_->InitialDatabases();
  history_.Start(start);
  lineage_ = StartLineage(start);
  return true;
}

bool Handheld::Replace(const SessionLog& log, std::string* error, const ReplayWatch* watch) {
  PowerOff();
  device_.reset();
  ++generation_;
  device_ = ReplaySession(log, setup_, error, watch);
  if (device_ == nullptr) return false;
  device_->AttachDataDir(setup_.dataDir);
  settled_ = true;
  return true;
}

void Handheld::RestoreKept(const KeptState* state, SessionLog log, const ReplayWatch* watch) {
  // A state of this run that the log leads through (a slot saved here): no replay from
  // power-on. What the run kept before it on the log's own history still leads there (a
  // frontend's rewind goes back a state at a time); what it kept after belongs to another.
  KeptState from = std::move(*const_cast<KeptState*>(state));
  const int64_t tick = log.tick;
  uint64_t h = StartLineage(log);
  size_t hashed = 0;
  std::erase_if(kept_, [&](const KeptState& s) {
    if (s.snapshot.Empty() || s.tick > from.tick || s.inputs > log.inputs.size()) return true;
    for (; hashed < s.inputs; ++hashed) h = NextLineage(h, log.inputs[hashed]);
    return s.lineage != h || !NothingLaterBefore(log, s.inputs, s.tick);
  });
  history_.Start(std::move(log));
  std::erase_if(pinned_, [](const KeptState& s) { return s.snapshot.Empty(); });
  ResumeFrom(from, nullptr, tick, watch);  // the history is the log now
  pinned_.push_back(std::move(from));
  if (pinned_.size() > kPinnedStates) pinned_.pop_front();
}

bool Handheld::Restore(SessionLog log, std::string* error, const ReplayWatch* watch) {
  if (const KeptState* state = KeptStateFor(log, log.tick)) {
    RestoreKept(state, std::move(log), watch);
    return true;
  }
  wokeFromState_ = !log.state.empty() && WakeFromStored(log, watch);
  if (wokeFromState_) return true;
  if (!Replace(log, error, watch)) return false;
  ForgetKept();
  lineage_ = LineageOf(log, log.inputs.size());
  history_.Start(std::move(log));
  return true;
}

int64_t Handheld::RewindTo(int64_t tick, std::string* error) {
  const int64_t target = std::max(history_.EarliestTick(), tick);
  while (!kept_.empty() && kept_.back().tick > target) kept_.pop_back();
  if (!kept_.empty()) {
    history_.Truncate(target);
    ResumeFrom(kept_.back(), nullptr, target, nullptr);
    return target;
  }
  const SessionLog log = history_.At(target);
  history_.Truncate(target);
  if (!Replace(log, error, nullptr)) return -1;
  lineage_ = LineageOf(log, log.inputs.size());
  return target;
}

namespace {

void PutU64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
uint64_t GetU64(const std::vector<uint8_t>& in, size_t at) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= uint64_t(in[at + size_t(i)]) << (8 * i);
  return v;
}

}  // namespace

std::vector<uint8_t> Handheld::StoredState() const {
  std::vector<uint8_t> out;
  if (device_ == nullptr || !device_->CanSnapshot() || device_->InputPending()) return out;
  const std::string identity = device_->MemoryIdentity();
  device::Snapshot snapshot;
  if (identity.empty() || !device_->TakeSnapshot(&snapshot)) return out;
  // Where in the history it stands: its tick, the inputs before it and their hash.
  PutU64(out, uint64_t(device_->NowTick()));
  PutU64(out, history_.Inputs());
  PutU64(out, lineage_);
  const std::vector<uint8_t> bytes = snapshot.Encode(identity);
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

bool Handheld::WakeFromStored(const SessionLog& log, const ReplayWatch* watch) {
  if (setup_.entry || log.state.size() < 24) return false;
  KeptState state;
  state.tick = int64_t(GetU64(log.state, 0));
  state.inputs = size_t(GetU64(log.state, 8));
  state.lineage = GetU64(log.state, 16);
  std::string identity;
  if (state.inputs > log.inputs.size() || state.tick > log.tick ||
      !device::Snapshot::Decode({log.state.begin() + 24, log.state.end()}, &state.snapshot,
                                &identity))
    return false;
  // The log must lead there: the same start and inputs, none of the later ones before it.
  if (LineageOf(log, state.inputs) != state.lineage ||
      !NothingLaterBefore(log, state.inputs, state.tick))
    return false;
  device::DeviceConfig config;
  config.ownMemory = true;
  config.type = log.type;
  config.startOnHome = log.startOnHome;
  auto dev = std::make_unique<device::Device>(config);
  // Another program, or this one at other addresses (ASLR): the snapshot's addresses mean
  // nothing here, and the log replays.
  if (dev->MemoryIdentity() != identity) return false;
  dev->PresetDatabases(log.databases);
  if (!dev->WakeFrom(state.snapshot)) return false;
  PowerOff();
  device_ = std::move(dev);
  device_->AttachDataDir(setup_.dataDir);
  ++generation_;
  ForgetKept();
  history_.Start(log);
  ResumeFrom(state, nullptr, log.tick, watch);
  pinned_.push_back(std::move(state));
  return true;
}

void Handheld::ResumeFrom(const KeptState& state, const SessionLog* log, int64_t tick,
                          const ReplayWatch* watch) {
  device_->RestoreSnapshot(state.snapshot);
  ++generation_;
  lineage_ = state.lineage;
  uint64_t seen = ~uint64_t(0);
  const size_t count = log != nullptr ? log->inputs.size() : history_.Inputs();
  for (size_t i = state.inputs; i < count; ++i) {
    const SessionInput& input = log != nullptr ? log->inputs[i] : history_.Input(i);
    if (input.tick > tick) break;
    if (input.late) RunWatched(*device_, input.tick, watch, &seen);
    device_->PostInputAtTick(input.tick, input.event);
    lineage_ = NextLineage(lineage_, input);
  }
  RunWatched(*device_, tick, watch, &seen);
  settled_ = true;
}

void Handheld::RunUntilTick(int64_t tick) {
  device_->RunUntilTick(tick);
  settled_ = true;
  if (kept_.empty() || device_->NowTick() - kept_.back().tick >= kKeepEveryTicks) Remember(&kept_);
  if (kept_.size() > kKeptStates) {
    // The older half every other one: the further back, the sparser.
    for (size_t i = 1; i < kKeptStates / 2; ++i) kept_.erase(kept_.begin() + std::ptrdiff_t(i));
  }
}

void Handheld::Remember(std::deque<KeptState>* into) {
  if (device_ == nullptr || !device_->CanSnapshot() || device_->InputPending()) return;
  KeptState state;
  state.tick = device_->NowTick();
  state.inputs = history_.Inputs();
  state.lineage = lineage_;
  if (!device_->TakeSnapshot(&state.snapshot)) return;
  into->push_back(std::move(state));
}

void Handheld::RememberNow() {
  Remember(&pinned_);
  if (pinned_.size() > kPinnedStates) pinned_.pop_front();
}

void Handheld::ForgetKept() {
  kept_.clear();
  pinned_.clear();
}

size_t Handheld::KeptBytes() const {
  size_t bytes = 0;
  for (const auto* list : {&kept_, &pinned_}) {
    for (const KeptState& state : *list) bytes += state.snapshot.Bytes();
  }
  return bytes;
}

const Handheld::KeptState* Handheld::KeptStateFor(const SessionLog& log, int64_t tick) const {
  if (device_ == nullptr || !device_->CanSnapshot() || log.type != device_->Config().type ||
      log.startOnHome != setup_.startOnHome)
    return nullptr;
  std::vector<const KeptState*> states;
  for (const auto* list : {&kept_, &pinned_}) {
    for (const KeptState& state : *list) {
      if (state.inputs <= log.inputs.size() && state.tick <= tick) states.push_back(&state);
    }
  }
  if (states.empty()) return nullptr;
  std::sort(states.begin(), states.end(),
            [](const KeptState* a, const KeptState* b) { return a->inputs < b->inputs; });
  const KeptState* best = nullptr;
  uint64_t h = StartLineage(log);
  size_t next = 0;
  for (size_t i = 0; i <= log.inputs.size() && next < states.size(); ++i) {
    if (i > 0) h = NextLineage(h, log.inputs[i - 1]);
    for (; next < states.size() && states[next]->inputs == i; ++next) {
      const KeptState& state = *states[next];
      if (state.lineage != h || !NothingLaterBefore(log, i, state.tick)) continue;
      if (best == nullptr || state.tick > best->tick) best = &state;
    }
  }
  return best;
}

int64_t Handheld::Post(int64_t tick, const device::InputEvent& event) {
  SessionInput input;
  input.event = event;
  input.tick = std::max(tick, device_->NowTick());
  // The device already stands at this tick: what ran there ran before this batch came.
  input.late = settled_ && input.tick == device_->NowTick() && input.tick > 0;
  settled_ = false;
  device_->PostInputAtTick(input.tick, event);
  history_.Add(input);
  lineage_ = NextLineage(lineage_, input);
  return input.tick;
}

SessionLog Handheld::Log() const {
  return history_.At(device_->NowTick());
}
