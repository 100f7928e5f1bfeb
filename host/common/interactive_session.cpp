// Record and replay for the interactive hosts. Input is posted for an explicit tick, the next
// 10 ms boundary, so the recording holds exactly the ticks the device saw.
#include "host/common/interactive_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/common/settings_database.h"
#include "platform/device/stored_records.h"

bool InteractiveSession::Prepare(const HostOptions& options, HostKind host, std::string* error) {
  options_ = options;
  config_.type = options.device;
  config_.clock = device::ClockMode::Real;
  config_.startOnHome = options.home;
  config_.dataDir = DataDirFor(options, host);
  if (!options.replay.empty()) {
    if (!LoadScript(options.replay, &replay_, error)) return false;
    hasReplay_ = true;
    if (replay_.device && !options.deviceGiven) config_.type = *replay_.device;
    // A replay sees what the recording saw: the settings it names, and databases of its own (as
    // in the headless host), so the player's stored games do not change what it shows.
    if (options.dataDir.empty()) config_.dataDir.clear();
  }
  if (!options.record.empty()) {
    // Opened now (after the replay was read, which may be the same file), so that a path that
    // cannot be written is an error before the game starts rather than after it ends.
    if (recordFd_ >= 0) ::close(recordFd_);
    recordFd_ = ::open(options.record.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (recordFd_ < 0) {
      *error = options.record + ": cannot write: " + std::strerror(errno);
      return false;
    }
    recordWritten_ = 0;
    recordFailed_ = false;
  }
  device_ = std::make_unique<device::Device>(config_);
  writer_.SetDevice(config_.type);
  if (!hasReplay_) {
    // The settings this session starts with, so that a replay starts from the same ones. With
    // none stored yet the game writes its first-run settings, as a headless replay's would.
    std::vector<uint8_t> data;
    if (device::ReadStoredRecord(config_.dataDir, kOptionsDatabase, kMusicRecord, &data) &&
        !data.empty()) {
      writer_.SetMusic(data[0] != 0);
    }
    if (device::ReadStoredRecord(config_.dataDir, kOptionsDatabase, kSoundsRecord, &data) &&
        !data.empty()) {
      writer_.SetSounds(data[0] != 0);
    }
  } else {
    if (replay_.music) {
      device_->PresetRecord(kOptionsDatabase, kMusicRecord, {uint8_t(*replay_.music)});
      writer_.SetMusic(*replay_.music);
    }
    if (replay_.sounds) {
      device_->PresetRecord(kOptionsDatabase, kSoundsRecord, {uint8_t(*replay_.sounds)});
      writer_.SetSounds(*replay_.sounds);
    }
  }
  WriteRecording();
  return true;
}

void InteractiveSession::WriteRecording() {
  if (recordFd_ < 0 || recordFailed_) return;
  const std::string& text = writer_.Text();
  size_t at = recordWritten_;
  while (at < text.size()) {
    const ssize_t n = ::write(recordFd_, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int reason = n < 0 ? errno : ENOSPC;
      // What was recorded before stays a whole script: a line cut short is taken off again.
      if (::ftruncate(recordFd_, static_cast<off_t>(recordWritten_)) != 0) {
        // The file keeps the cut line; a replay reports it with its line number.
      }
      recordFailed_ = true;
      std::fprintf(stderr,
                   "leapwick: %s: cannot write: %s; the recording stops here and keeps what it "
                   "holds\n",
                   options_.record.c_str(), std::strerror(reason));
      return;
    }
    at += static_cast<size_t>(n);
  }
  recordWritten_ = at;
}

void InteractiveSession::PowerOn(const RimHeader* module) {
  device_->PowerOn(module);
  ScheduleReplay();
}

void InteractiveSession::PowerOnWithEntry(std::function<void()> entry) {
  device_->PowerOnWithEntry(std::move(entry));
  ScheduleReplay();
}

void InteractiveSession::ScheduleReplay() {
  for (const ScriptEvent& event : replay_.events) {
    if (event.kind == ScriptEventKind::Shot) continue;  // pictures are the headless host's job
    const device::InputEvent input = Script::ToInput(event);
    device_->PostInputAtTick(event.tick, input);
    writer_.Add(event.tick, input);
    lastTick_ = std::max(lastTick_, event.tick);
  }
  WriteRecording();
}

bool InteractiveSession::Replaying() const {
  return hasReplay_ && device_->NowTick() <= replay_.LastTick();
}

bool InteractiveSession::Post(const device::InputEvent& event) {
  if (Replaying()) return false;
  // The next 10 ms boundary after now, as the device stamps host input; never before an event
  // already posted, so the recording's ticks do not go back.
  const int64_t tick = std::max(device_->NowMs() / 10 + 1, lastTick_);
  lastTick_ = tick;
  device_->PostInputAtTick(tick, event);
  writer_.Add(tick, event);
  WriteRecording();
  return true;
}

device::DisplayImage InteractiveSession::ShotPicture(int64_t* tick) {
  // The instant the player sees now; input already posted for the next tick is part of it, as
  // the recording lists that input before the shot. The device may lag behind the real clock
  // (a busy machine), so the picture waits until it has caught up with that tick: read at once,
  // it could show an earlier instant than the one recorded.
  const int64_t now = device_->NowMs() / 10;
  *tick = std::max(now, lastTick_);
  // A replay's input is scheduled far ahead: no waiting for its end.
  if (*tick > now + 1) return device_->ReadDisplay();
  return device_->ReadDisplayAtTick(*tick);
}

void InteractiveSession::RecordShot(int64_t tick, const std::string& name) {
  lastTick_ = std::max(lastTick_, tick);
  writer_.AddShot(lastTick_, name);
  WriteRecording();
}

bool InteractiveSession::Finish(std::string* error) {
  device_->PowerOff();
  if (recordFd_ < 0) return true;
  WriteRecording();
  const bool closed = ::close(recordFd_) == 0;
  const int reason = errno;
  recordFd_ = -1;
  // A failure already said when it happened is not said again.
  error->clear();
  if (!closed && !recordFailed_)
    *error = options_.record + ": cannot write: " + std::strerror(reason);
  return closed && !recordFailed_;
}

InteractiveSession::~InteractiveSession() {
  if (recordFd_ >= 0) ::close(recordFd_);
}
