// The handheld as a device and its input log: powered on afresh or from a log, every input
// posted through it and logged, and restored to any earlier state by replaying its log on a
// new device with nothing shown or heard. The device runs only when its owner steps it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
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
  bool startOnHome = false;
};

// The tick the device can run to before its next event could change anything, at most `limit`
// (and at least its now): stepping to it again and again sees each instant on its own.
int64_t NextInstantTick(const device::Device& dev, int64_t limit);

// What a replay shows on its way: each picture from `fromTick` on, with the tick it appeared at.
struct ReplayWatch {
  int64_t fromTick = 0;
  std::function<void(int64_t tick, const device::DisplayImage& image)> picture;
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
  // Replaces the handheld with the one of `log`, at its tick (a wake or a loaded state).
  bool Restore(SessionLog log, std::string* error, const ReplayWatch* watch = nullptr);
  // Goes back to `tick` of the handheld's clock (no further than its known history); the
  // handheld goes on from there. Returns the tick it went back to, -1 when the module failed.
  int64_t RewindTo(int64_t tick, std::string* error);
  int64_t EarliestTick() const { return history_.EarliestTick(); }

  device::Device& Device() { return *device_; }
  const device::Device& Device() const { return *device_; }
  bool IsOn() const { return device_ != nullptr && device_->IsOn(); }

  // Runs the device up to `tick` (every thread blocked there).
  void RunUntilTick(int64_t tick);
  // Posts an input for `tick` (at least the device's now) and logs it; returns its tick. An
  // input for the tick the device has already settled at is marked late, once for each batch:
  // inputs posted together are replayed together.
  int64_t Post(int64_t tick, const device::InputEvent& event);
  // The session as it stands at the device's now, and at an earlier `tick`.
  SessionLog Log() const;
  SessionLog LogAt(int64_t tick) const { return history_.At(tick); }
  const SessionHistory& History() const { return history_; }
  InputList SealedInputs() { return history_.SealedInputs(); }
  // Changes whenever an input is added or the device replaced.
  uint64_t LogVersion() const { return history_.Inputs() + (generation_ << 40); }

  void PowerOff();

  // A restore (a wake) that replays a slice at a time, so that its host lives meanwhile: begun
  // here (at once when a kept or stored state serves), then ContinueRestore until it is done.
  // The handheld is off until then. False with one line in *error when the module cannot start.
  bool BeginRestore(SessionLog log, std::string* error, const ReplayWatch* watch = nullptr);
  // Replays on for about `budgetMs` of real time; true once the handheld stands at the log's
  // tick. *done: the part replayed, 0 to 1.
  bool ContinueRestore(int64_t budgetMs, double* done);
  bool Restoring() const { return job_ != nullptr; }
  // A rewind to `tick` goes on from a kept state, at once, rather than replaying from the start.
  bool RewindsAtOnce(int64_t tick) const {
    return !kept_.empty() && kept_.front().tick <= std::max(history_.EarliestTick(), tick);
  }

  // Keeps the handheld's state now (a slot was saved from it), so that a restore of its log in
  // this run puts it back at once.
  void RememberNow();
  // The handheld's memory now as a session file keeps it (SessionLog::state), for this very
  // program to wake from; empty where it cannot be kept (input pending, the page, TSan).
  std::vector<uint8_t> StoredState() const;
  // The last restore came from a stored state rather than a replay from power-on.
  bool WokeFromStoredState() const { return wokeFromState_; }
  // The handheld states kept as play went (for tests and benchmarks): count and bytes.
  size_t KeptStates() const { return kept_.size() + pinned_.size(); }
  size_t KeptBytes() const;

 private:
  struct ReplayJob;
  std::unique_ptr<ReplayJob> job_;
  bool Replace(const SessionLog& log, std::string* error, const ReplayWatch* watch);
  // A state of the handheld in this run, its place in the history, and a hash of the history up
  // to it (its start and every input before), by which a log is known to lead there.
  struct KeptState {
    int64_t tick = 0;
    size_t inputs = 0;
    uint64_t lineage = 0;
    device::Snapshot snapshot;
  };
  void Remember(std::deque<KeptState>* into);
  void ForgetKept();
  // Wakes from the state a session file keeps, when this program stored it; false to replay.
  bool WakeFromStored(const SessionLog& log, const ReplayWatch* watch);
  // Restores `state`, which `log` leads through (KeptStateFor), and goes on to the log's tick.
  void RestoreKept(const KeptState* state, SessionLog log, const ReplayWatch* watch);
  // The latest kept state that `log` leads through at or before `tick`, null for none.
  const KeptState* KeptStateFor(const SessionLog& log, int64_t tick) const;
  // From a kept state: the device put back there and the log's later inputs replayed to `tick`.
  void ResumeFrom(const KeptState& state, const SessionLog* log, int64_t tick,
                  const ReplayWatch* watch);

  HandheldSetup setup_;
  std::unique_ptr<device::Device> device_;
  SessionHistory history_;
  uint64_t generation_ = 0;
  // The device has run at its now since the last input: the next one there is late.
  bool settled_ = false;
  // States kept as play goes, a second of the handheld's time apart (thinned as they age), and
  // those of the last saves.
  std::deque<KeptState> kept_;
  std::deque<KeptState> pinned_;
  uint64_t lineage_ = 0;  // of the history now: its start and every input
  bool wokeFromState_ = false;
};

// Replays `log` on a new device on the virtual clock, databases in memory, up to its tick.
// Null with one line in *error when the module cannot start.
std::unique_ptr<device::Device> ReplaySession(const SessionLog& log, const HandheldSetup& setup,
                                              std::string* error,
                                              const ReplayWatch* watch = nullptr);
