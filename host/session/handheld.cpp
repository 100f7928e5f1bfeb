// Power-on, wake, restore and rewind, all by replay of the input log.
#include "host/session/handheld.h"

#include <algorithm>

namespace {

bool PowerOnDevice(device::Device& dev, const HandheldSetup& setup, std::string* error) {
  if (setup.entry) return dev.PowerOnWithEntry(setup.entry);
  return dev.PowerOn(setup.module, error);
}

}  // namespace

std::unique_ptr<device::Device> ReplaySession(const SessionLog& log, const HandheldSetup& setup,
                                              std::string* error) {
  device::DeviceConfig config;
  config.type = log.type;
  config.clock = device::ClockMode::Virtual;
  config.startOnHome = log.startOnHome;
  auto dev = std::make_unique<device::Device>(config);
  dev->PresetDatabases(log.databases);
  if (!PowerOnDevice(*dev, setup, error)) return nullptr;
  // Inputs go in together, except one that came after the device had settled at its tick.
  for (const SessionInput& input : log.inputs) {
    if (input.late) dev->RunUntilTick(input.tick);
    dev->PostInputAtTick(input.tick, input.event);
  }
  dev->RunUntilTick(log.tick);
  return dev;
}

Handheld::Handheld(HandheldSetup setup) : setup_(std::move(setup)) {}

Handheld::~Handheld() {
  PowerOff();
}

void Handheld::PowerOff() {
  if (device_ != nullptr) device_->PowerOff();
}

bool Handheld::Start(const SessionLog& log, const std::vector<Preset>* presets,
                     std::string* error) {
  PowerOff();
  device_.reset();
  ++generation_;
  if (presets != nullptr) {
    // Afresh: the player's databases, loaded by the device itself.
    device::DeviceConfig config;
    config.type = log.type;
    config.clock = device::ClockMode::Virtual;
    config.dataDir = setup_.dataDir;
    config.startOnHome = log.startOnHome;
    device_ = std::make_unique<device::Device>(config);
    for (const Preset& preset : *presets) {
      device_->PresetRecord(preset.database, preset.id, preset.data);
    }
    if (!PowerOnDevice(*device_, setup_, error)) {
      device_.reset();
      return false;
    }
    device_->RunUntilTick(0);
    SessionLog start = log;
    start.databases = device_->InitialDatabases();
    history_.Start(start);
  } else {
    device_ = ReplaySession(log, setup_, error);
    if (device_ == nullptr) return false;
    history_.Start(log);
    device_->AttachDataDir(setup_.dataDir);
  }
  if (listener_) device_->SetChangeListener(listener_);
  if (setup_.realClock) device_->ContinueOnRealClock();
  return true;
}

bool Handheld::PowerOn(device::DeviceType type, const std::vector<Preset>& presets,
                       std::string* error) {
  SessionLog log;
  log.type = type;
  log.startOnHome = setup_.startOnHome;
  return Start(log, &presets, error);
}

bool Handheld::Wake(const SessionLog& log, std::string* error) {
  return Start(log, nullptr, error);
}

bool Handheld::Restore(const SessionLog& log, std::string* error) {
  return Start(log, nullptr, error);
}

int64_t Handheld::Rewind(int64_t ms, std::string* error) {
  return RewindTo(device_->NowTick() - std::max<int64_t>(ms, 0) / 10, error);
}

int64_t Handheld::RewindTo(int64_t tick, std::string* error) {
  const int64_t target = std::max(history_.EarliestTick(), tick);
  SessionLog log = history_.At(target);
  history_.Truncate(target);
  PowerOff();
  device_.reset();
  ++generation_;
  device_ = ReplaySession(log, setup_, error);
  if (device_ == nullptr) return -1;
  device_->AttachDataDir(setup_.dataDir);
  if (listener_) device_->SetChangeListener(listener_);
  if (setup_.realClock) device_->ContinueOnRealClock();
  return target;
}

int64_t Handheld::Post(int64_t tick, const device::InputEvent& event) {
  SessionInput input;
  input.event = event;
  if (setup_.realClock) {
    input.tick = device_->PostInputAtOrAfterTick(tick, event);
  } else {
    input.tick = std::max(tick, device_->NowTick());
    // The device already stands at this tick: what ran there ran before this input came.
    input.late = input.tick == device_->NowTick() && input.tick > 0;
    device_->PostInputAtTick(input.tick, event);
  }
  history_.Add(input);
  return input.tick;
}

SessionLog Handheld::Session() const {
  return history_.At(device_->NowTick());
}

void Handheld::AddCheckpoint(int64_t tick, std::vector<device::DatabaseImage> databases,
                             size_t firstInput) {
  history_.AddCheckpoint(tick, std::move(databases), firstInput);
}

device::DisplayImage Handheld::DisplayAtTick(int64_t tick) {
  if (setup_.realClock) return device_->ReadDisplayAtTick(tick, 1000);
  device_->RunUntilTick(tick);
  return device_->ReadDisplay();
}

void Handheld::SetChangeListener(std::function<void()> listener) {
  listener_ = std::move(listener);
  if (device_ != nullptr) device_->SetChangeListener(listener_);
}
