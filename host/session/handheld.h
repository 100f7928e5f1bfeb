// The handheld a host plays on, as a device and its input log: powered on afresh or woken from a
// session, every input posted through it and logged, and restored to a saved or earlier state
// by replaying a log on the virtual clock (sound and display unseen), then going on live.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/session/session_history.h"
#include "host/session/session_log.h"
#include "platform/device/device.h"

struct RimHeader;

struct HandheldSetup {
  const RimHeader* module = nullptr;
  std::function<void()> entry;  // for tests: the entry thread instead of a module
  std::string dataDir;          // where the databases are kept; empty: in memory
  bool realClock = false;       // after power-on or a replay, go on on the real clock
  bool startOnHome = false;
};

class Handheld {
 public:
  explicit Handheld(HandheldSetup setup);
  ~Handheld();
  Handheld(const Handheld&) = delete;
  Handheld& operator=(const Handheld&) = delete;

  // A handheld powered on: databases from the data directory with these records stored over
  // them first. False with one line in *error when the module cannot start.
  struct Preset {
    std::string database;
    int32_t id = 0;
    std::vector<uint8_t> data;
  };
  bool PowerOn(device::DeviceType type, const std::vector<Preset>& presets, std::string* error);
  // The handheld of `log`, at its tick.
  bool Wake(const SessionLog& log, std::string* error);
  // Replaces the handheld with the one of `log` (a loaded state; what led to it is forgotten).
  bool Restore(const SessionLog& log, std::string* error);
  // Goes back `ms` milliseconds of the handheld's time (no further than its known history);
  // the handheld goes on from there. Returns the tick it went back to.
  int64_t Rewind(int64_t ms, std::string* error);
  // The same to a tick of the handheld's clock.
  int64_t RewindTo(int64_t tick, std::string* error);
  // The earliest tick going back can reach, and the log of the state at `tick` (for pictures of
  // the past).
  int64_t EarliestTick() const { return history_.EarliestTick(); }

  device::Device& Device() { return *device_; }
  const device::Device& Device() const { return *device_; }
  bool IsOn() const { return device_ != nullptr && device_->IsOn(); }
  // Counts the devices made; a host that sees it change takes the tone count and the display
  // as they are (a replay's sounds and pictures are not played again).
  uint64_t Generation() const { return generation_; }

  // Posts an input for `tick` (the real clock may move it to the next tick it has not handled)
  // and logs it; returns the tick it reaches the device at.
  int64_t Post(int64_t tick, const device::InputEvent& event);
  // The session as it stands at `tick` (default: the device's now), from the latest checkpoint.
  SessionLog Session() const;
  SessionLog SessionAt(int64_t tick) const { return history_.At(tick); }
  // Marks `tick` as a quiet moment: a fresh handheld with `databases` is this one there.
  void AddCheckpoint(int64_t tick, std::vector<device::DatabaseImage> databases, size_t firstInput);
  // How many inputs the history holds (a checkpoint's place among them).
  size_t Inputs() const { return history_.Inputs(); }
  // The display once every instant up to `tick` has been handled (the virtual clock is run
  // there; the real clock is waited for, at most a second).
  device::DisplayImage DisplayAtTick(int64_t tick);
  size_t Checkpoints() const { return history_.Checkpoints(); }
  // Changes whenever an input or a checkpoint is added, or the device replaced.
  uint64_t LogVersion() const {
    return history_.Inputs() + (uint64_t(history_.Checkpoints()) << 32) + (generation_ << 48);
  }

  // Kept across restores.
  void SetChangeListener(std::function<void()> listener);
  void PowerOff();

 private:
  bool Start(const SessionLog& log, const std::vector<Preset>* presets, std::string* error);

  HandheldSetup setup_;
  std::unique_ptr<device::Device> device_;
  SessionHistory history_;
  uint64_t generation_ = 0;
  std::function<void()> listener_;
};

// Replays `log` on a new device on the virtual clock, databases in memory, up to its tick.
// Null with one line in *error when the module cannot start.
std::unique_ptr<device::Device> ReplaySession(const SessionLog& log, const HandheldSetup& setup,
                                              std::string* error);
