// Power-on, restore and rewind, all by replay of the input log.
#include "host/session/handheld.h"

#include <algorithm>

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

}  // namespace

int64_t NextInstantTick(const device::Device& dev, int64_t limit) {
  const int64_t next = dev.NextEventMs();
  if (next < 0) return limit;
  return std::min(limit, std::max(dev.NowTick(), (next + device::kTickMs - 1) / device::kTickMs));
}

std::unique_ptr<device::Device> ReplaySession(const SessionLog& log, const HandheldSetup& setup,
                                              std::string* error, const ReplayWatch* watch) {
  device::DeviceConfig config;
  config.ownMemory = !setup.entry;  // a test's entry may fill the test's own containers
  config.type = log.type;
  config.startOnHome = log.startOnHome;
  auto dev = std::make_unique<device::Device>(config);
  dev->PresetDatabases(log.databases);
  if (!PowerOnDevice(*dev, setup, error)) return nullptr;
  uint64_t seen = ~uint64_t(0);
  // Inputs go in together, except where the device had settled at a tick before a batch came.
  for (const SessionInput& input : log.inputs) {
    if (input.late) RunWatched(*dev, input.tick, watch, &seen);
    dev->PostInputAtTick(input.tick, input.event);
  }
  RunWatched(*dev, log.tick, watch, &seen);
  return dev;
}

Handheld::Handheld(HandheldSetup setup) : setup_(std::move(setup)) {}

Handheld::~Handheld() {
  PowerOff();
}

void Handheld::PowerOff() {
  if (device_ != nullptr) device_->PowerOff();
}

bool Handheld::PowerOn(device::DeviceType type, const std::vector<Preset>& presets,
                       std::string* error) {
  PowerOff();
  device_.reset();
  ++generation_;
  // Afresh: the player's databases, loaded by the device itself.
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

bool Handheld::Restore(const SessionLog& log, std::string* error, const ReplayWatch* watch) {
  if (!Replace(log, error, watch)) return false;
  history_.Start(log);
  return true;
}

int64_t Handheld::RewindTo(int64_t tick, std::string* error) {
  const int64_t target = std::max(history_.EarliestTick(), tick);
  const SessionLog log = history_.At(target);
  history_.Truncate(target);
  return Replace(log, error, nullptr) ? target : -1;
}

void Handheld::RunUntilTick(int64_t tick) {
  device_->RunUntilTick(tick);
  settled_ = true;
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
  return input.tick;
}

SessionLog Handheld::Log() const {
  return history_.At(device_->NowTick());
}
