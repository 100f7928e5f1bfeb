// What the window and the terminal host share: the handheld on the real clock, woken from the
// stored session and put to sleep into it again, the player's input posted and recorded
// (--record), a recorded session played back first (--replay), and the state saved in slots,
// loaded and rewound.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "host/common/options.h"
#include "host/common/script.h"
#include "host/session/handheld.h"
#include "host/session/quiet_points.h"
#include "platform/device/device.h"

struct RimHeader;

class InteractiveSession {
 public:
  InteractiveSession() = default;
  ~InteractiveSession();
  InteractiveSession(const InteractiveSession&) = delete;
  InteractiveSession& operator=(const InteractiveSession&) = delete;

  // Reads the replay script and the stored session and works out the device to make. False with
  // one line in *error (bad options or files: exit status 2). A damaged session file is said in
  // one line, set aside, and the handheld starts afresh.
  bool Prepare(const HostOptions& options, HostKind host, std::string* error);

  // The device in use now: a load or a rewind replaces it (see Generation).
  device::Device& Device() { return handheld_->Device(); }
  const device::DeviceConfig& Config() const { return config_; }
  // Counts the devices made; a host that sees it change redraws and takes the tone count as it
  // is, so that a replay's sounds are not played again.
  uint64_t Generation() const { return handheld_ != nullptr ? handheld_->Generation() : 0; }
  // Kept across loads and rewinds.
  void SetChangeListener(std::function<void()> listener);

  // Powers the handheld on with the module (or wakes it from the stored session; a game that
  // was playing wakes paused) and schedules the replay's events at their ticks.
  void PowerOn(const RimHeader* module);
  // The same with `entry` as the module's entry thread (for tests).
  void PowerOnWithEntry(std::function<void()> entry);
  // Stores the session (the handheld goes to sleep) and powers off; safe to call again.
  void PowerOff();
  // PowerOff, then finishes the recording;
  // false when something could not be written whole, with the reason in *error unless it was
  // said on standard error when it happened (then *error is empty). A write error stops the
  // recording there, and the file keeps the whole lines before.
  bool Finish(std::string* error);

  // The player's input. While a replay runs the player only watches (false, nothing posted);
  // afterwards the input goes to the device at the next tick, and into the recording.
  bool Post(const device::InputEvent& event);
  // The picture for a screenshot and the tick it belongs to: the display once the device has
  // handled every instant up to that tick, so that a headless replay shows the same there.
  device::DisplayImage ShotPicture(int64_t* tick);
  // Marks that picture (a screenshot) in the recording at its tick, so that a headless replay
  // writes the same picture under `name`.
  void RecordShot(int64_t tick, const std::string& name);
  // True until the tick of the replay's last event has passed.
  bool Replaying() const;

  // Stores the session file if it changed and a second has passed since it was last stored,
  // and marks a quiet moment (the title, nothing kept) as a checkpoint so that the stored
  // session starts again there; call it from the host's loop. The time (host ms) it next wants to
  // be called, -1 when nothing waits.
  void Keep();
  int64_t KeepDeadlineMs() const;

  // Slots (slot-N.lws in the data directory). False with one line in *message; on success
  // *message says what was done, for the title or the status line.
  bool SaveSlot(int32_t slot, std::string* message);
  bool LoadSlot(int32_t slot, std::string* message);
  // Goes back `ms` of the handheld's time at once (no further than its known past).
  bool Rewind(int64_t ms, std::string* message);
  // The handheld's tick now, and the earliest a rewind reaches.
  int64_t NowTick() { return Device().NowTick(); }
  int64_t EarliestTick() const { return handheld_->EarliestTick(); }
  // The stored session's path (empty: none is kept).
  const std::string& SessionPath() const { return sessionPath_; }

  // The script text recorded so far (for tests).
  const std::string& RecordedText() const { return writer_.Text(); }

 private:
  void Start(const HandheldSetup& setup);
  void ScheduleReplay();
  // Appends what was recorded since the last call to the file, at once, so that a session that
  // ends badly still leaves its recording.
  void WriteRecording();
  bool StoreSession(std::string* error);
  // A recording counts the run's ticks; the device's clock moves with loads and rewinds.
  int64_t RunTick(int64_t deviceTick) const { return deviceTick - runOffset_; }

  HostOptions options_;
  device::DeviceConfig config_;
  Script replay_;
  bool hasReplay_ = false;
  ScriptWriter writer_;
  int64_t lastTick_ = 0;  // device tick of the last event posted or scheduled
  std::unique_ptr<Handheld> handheld_;
  QuietPoints quiet_;
  std::function<void()> listener_;
  std::string sessionPath_;
  bool storeSession_ = false;  // false when the file could not be read: it is left as it is
  SessionLog woken_;
  bool wake_ = false;
  int64_t runOffset_ = 0;
  uint64_t keptVersion_ = 0;  // what the stored file holds
  std::string storeFailed_;
  int64_t keptTick_ = -1;
  int64_t keptAtMs_ = 0;
  int recordFd_ = -1;
  size_t recordWritten_ = 0;   // bytes of the recording in the file, every one of them whole
  bool recordFailed_ = false;  // said so when it happened; nothing more is written
};
