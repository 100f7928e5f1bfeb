// What the window and the terminal host share: the device on the real clock, the player's input
// posted and recorded (--record), and a recorded session played back first (--replay).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "host/common/options.h"
#include "host/common/script.h"
#include "platform/device/device.h"

struct RimHeader;

class InteractiveSession {
 public:
  InteractiveSession() = default;
  ~InteractiveSession();
  InteractiveSession(const InteractiveSession&) = delete;
  InteractiveSession& operator=(const InteractiveSession&) = delete;

  // Reads the replay script and works out the device to make. False with one line in *error
  // (bad options or files: exit status 2).
  bool Prepare(const HostOptions& options, HostKind host, std::string* error);

  device::Device& Device() { return *device_; }
  const device::DeviceConfig& Config() const { return config_; }

  // Powers the device on with the module and schedules the replay's events at their ticks.
  void PowerOn(const RimHeader* module);
  // The same with `entry` as the module's entry thread (for tests).
  void PowerOnWithEntry(std::function<void()> entry);
  // Powers off and finishes the recording; false when it could not be written whole, with the
  // reason in *error unless it was said on standard error when it happened (then *error is
  // empty). A write error stops the recording there, and the file keeps the whole lines before.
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

  // The script text recorded so far (for tests).
  const std::string& RecordedText() const { return writer_.Text(); }

 private:
  void ScheduleReplay();
  // Appends what was recorded since the last call to the file, at once, so that a session that
  // ends badly still leaves its recording.
  void WriteRecording();

  HostOptions options_;
  device::DeviceConfig config_;
  Script replay_;
  bool hasReplay_ = false;
  ScriptWriter writer_;
  int64_t lastTick_ = 0;  // of the last event posted or scheduled; ticks never decrease
  std::unique_ptr<device::Device> device_;
  int recordFd_ = -1;
  size_t recordWritten_ = 0;   // bytes of the recording in the file, every one of them whole
  bool recordFailed_ = false;  // said so when it happened; nothing more is written
};
