// Record, replay, sleep and wake, slots and rewind for the interactive hosts. Input is posted for
// an explicit tick, the next 10 ms boundary, so the recording and the session hold exactly the
// ticks the device saw.
#include "host/session/interactive_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/common/excerpt.h"
#include "host/common/settings_database.h"
#include "host/session/slot_file.h"
#include "platform/device/stored_records.h"

namespace {
constexpr int32_t kPauseKey = 'p';
constexpr int64_t kKeepEveryMs = 1000;

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool InteractiveSession::Prepare(const HostOptions& options, HostKind host, std::string* error) {
  options_ = options;
  config_.type = options.device;
  config_.clock = device::ClockMode::Real;
  config_.startOnHome = options.home;
  config_.dataDir = DataDirFor(options, host);
  if (!options.replay.empty()) {
    if (!LoadScript(options.replay, &replay_, error)) return false;
    for (const ScriptEvent& event : replay_.events) {
      if (Script::IsInput(event.kind) || event.kind == ScriptEventKind::Shot) continue;
      *error = PrintableText(options.replay) + ":" + std::to_string(event.line) +
               ": save, load and rewind are replayed by the headless host only (--host headless "
               "--script FILE)";
      return false;
    }
    hasReplay_ = true;
    if (replay_.device && !options.deviceGiven) config_.type = *replay_.device;
    // A replay sees what the recording saw: the settings it names, and databases of its own (as
    // in the headless host), so the player's stored games do not change what it shows.
    if (options.dataDir.empty()) config_.dataDir.clear();
  }
  sessionPath_ = SessionPathFor(options, host);
  storeSession_ = !sessionPath_.empty();
  if (storeSession_ && !options.fresh) {
    std::string why;
    const std::string shown = PrintableText(sessionPath_);
    switch (ReadSessionFile(sessionPath_, &woken_, &why)) {
      case SessionRead::Read:
        if (options.deviceGiven && woken_.type != options.device) {
          *error = shown + " holds the " +
                   (woken_.type == device::DeviceType::Small ? "small" : "large") +
                   " handheld; leave out --device, or start anew with --fresh";
          return false;
        }
        wake_ = true;
        config_.type = woken_.type;
        break;
      case SessionRead::Missing:
        break;
      case SessionRead::SetAside:
        std::fprintf(stderr, "leapwick: %s: %s; the handheld starts afresh\n", shown.c_str(),
                     why.c_str());
        break;
      case SessionRead::Unreadable:
        std::fprintf(stderr,
                     "leapwick: %s: cannot read: %s; the handheld starts afresh and the file is "
                     "left as it is\n",
                     shown.c_str(), why.c_str());
        storeSession_ = false;
        break;
      case SessionRead::Newer:
        std::fprintf(stderr,
                     "leapwick: %s: %s; the handheld starts afresh and the file is left "
                     "as it is\n",
                     shown.c_str(), why.c_str());
        storeSession_ = false;
        break;
    }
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
  writer_.SetDevice(config_.type);
  if (wake_) {
    // Scripts count from a powered-off handheld; this one replays only with the same session.
  } else if (!hasReplay_) {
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
    if (replay_.music) writer_.SetMusic(*replay_.music);
    if (replay_.sounds) writer_.SetSounds(*replay_.sounds);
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

void InteractiveSession::SetChangeListener(std::function<void()> listener) {
  listener_ = std::move(listener);
  if (handheld_ != nullptr) handheld_->SetChangeListener(listener_);
}

void InteractiveSession::PowerOn(const RimHeader* module) {
  HandheldSetup setup;
  setup.module = module;
  Start(setup);
}

void InteractiveSession::PowerOnWithEntry(std::function<void()> entry) {
  HandheldSetup setup;
  setup.entry = std::move(entry);
  Start(setup);
}

void InteractiveSession::Start(const HandheldSetup& base) {
  HandheldSetup setup = base;
  setup.dataDir = config_.dataDir;
  setup.realClock = true;
  setup.startOnHome = config_.startOnHome;
  // What a fresh handheld looks like, learnt before this one is on. A recording holds only what
  // the player did, so it goes without the probe of quiet moments; so do tests' entry threads,
  // whose runs would be seen.
  if (recordFd_ < 0 && setup.module != nullptr) {
    HandheldSetup fresh = setup;
    fresh.dataDir.clear();
    fresh.realClock = false;
    fresh.startOnHome = false;
    quiet_.Learn(config_.type, fresh);
  }
  handheld_ = std::make_unique<Handheld>(setup);
  if (listener_) handheld_->SetChangeListener(listener_);
  std::string error;
  bool woke = false;
  if (wake_) {
    woke = handheld_->Wake(woken_, &error);
    if (!woke) std::fprintf(stderr, "leapwick: cannot wake the handheld: %s\n", error.c_str());
  }
  if (woke) {
    runOffset_ = woken_.tick;
    lastTick_ = woken_.tick;
    // A game that was playing wakes paused, as the player left it a moment ago; one that was
    // paused stays so (the pause key would let it go on).
    if (Device().FrontTimerRunning()) {
      device::InputEvent pause;
      pause.kind = device::InputKind::Key;
      pause.character = kPauseKey;
      lastTick_ = handheld_->Post(woken_.tick + 1, pause);
      writer_.Add(RunTick(lastTick_), pause);
    }
  } else {
    std::vector<Handheld::Preset> presets;
    if (hasReplay_ && replay_.music)
      presets.push_back({kOptionsDatabase, kMusicRecord, {uint8_t(*replay_.music)}});
    if (hasReplay_ && replay_.sounds)
      presets.push_back({kOptionsDatabase, kSoundsRecord, {uint8_t(*replay_.sounds)}});
    if (!handheld_->PowerOn(config_.type, presets, &error)) {
      std::fprintf(stderr, "leapwick: cannot start the module: %s\n", error.c_str());
    }
  }
  keptTick_ = -1;  // stored at the first chance
  ScheduleReplay();
}

void InteractiveSession::ScheduleReplay() {
  for (const ScriptEvent& event : replay_.events) {
    if (event.kind == ScriptEventKind::Shot) continue;  // pictures are the headless host's job
    const device::InputEvent input = Script::ToInput(event);
    const int64_t tick = handheld_->Post(event.tick, input);
    writer_.Add(RunTick(tick), input);
    lastTick_ = std::max(lastTick_, tick);
  }
  WriteRecording();
}

bool InteractiveSession::Replaying() const {
  return hasReplay_ && handheld_->Device().NowTick() <= replay_.LastTick();
}

bool InteractiveSession::Post(const device::InputEvent& event) {
  if (Replaying() || !handheld_->IsOn()) return false;
  // The next 10 ms boundary after now, as the device stamps host input; never before an event
  // already posted, so the recording's ticks do not go back.
  const int64_t tick = handheld_->Post(std::max(Device().NowMs() / 10 + 1, lastTick_), event);
  lastTick_ = tick;
  writer_.Add(RunTick(tick), event);
  WriteRecording();
  return true;
}

device::DisplayImage InteractiveSession::ShotPicture(int64_t* tick) {
  // The instant the player sees now; input already posted for the next tick is part of it, as
  // the recording lists that input before the shot. The device may lag behind the real clock
  // (a busy machine), so the picture waits until it has caught up with that tick: read at once,
  // it could show an earlier instant than the one recorded.
  const int64_t now = Device().NowMs() / 10;
  *tick = std::max(now, lastTick_);
  // A replay's input is scheduled far ahead: no waiting for its end.
  if (*tick > now + 1) return Device().ReadDisplay();
  return Device().ReadDisplayAtTick(*tick);
}

void InteractiveSession::RecordShot(int64_t tick, const std::string& name) {
  lastTick_ = std::max(lastTick_, tick);
  writer_.AddShot(RunTick(lastTick_), name);
  WriteRecording();
}

void InteractiveSession::Keep() {
  if (handheld_ == nullptr || !handheld_->IsOn()) return;
  if (!Replaying()) {
    const int64_t probed = quiet_.Check(*handheld_, std::max(Device().NowTick(), lastTick_));
    if (probed >= 0) lastTick_ = probed;
  }
  if (!storeSession_) return;
  if (KeepDeadlineMs() < 0 || SteadyMs() < KeepDeadlineMs()) return;
  std::string error;
  if (!StoreSession(&error)) {
    std::fprintf(stderr, "leapwick: %s: cannot store the session: %s\n",
                 PrintableText(sessionPath_).c_str(), error.c_str());
    storeSession_ = false;  // said once; the next start finds the last good one
  }
}

int64_t InteractiveSession::KeepDeadlineMs() const {
  if (!storeSession_ || handheld_ == nullptr) return -1;
  bool changed = keptTick_ < 0 || handheld_->LogVersion() != keptVersion_;
  if (!changed && handheld_->Device().NowTick() != keptTick_) {
    // Time alone changes the handheld only while something runs in it (a game, a tune).
    const device::Device::Rest rest = handheld_->Device().AtRest();
    changed = rest.sleeping > 0 || rest.timers > 0;
  }
  return changed ? keptAtMs_ + kKeepEveryMs : -1;
}

bool InteractiveSession::StoreSession(std::string* error) {
  // Input already posted for the next tick is part of what the player did.
  const SessionLog log = handheld_->SessionAt(std::max(Device().NowTick(), lastTick_));
  std::error_code code;
  const std::filesystem::path parent = std::filesystem::path(sessionPath_).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, code);
  keptAtMs_ = SteadyMs();
  keptVersion_ = handheld_->LogVersion();
  keptTick_ = log.tick;
  return WriteSessionFile(sessionPath_, log, error);
}

bool InteractiveSession::SaveSlot(int32_t slot, std::string* message) {
  // The state at the latest tick the player has given input for; later input goes after it.
  const int64_t tick = std::max(Device().NowTick(), lastTick_);
  const std::string name = std::to_string(slot);
  if (!SaveSlotFile(config_.dataDir, name, handheld_->SessionAt(tick), message)) return false;
  writer_.AddSave(RunTick(tick), name);
  WriteRecording();
  lastTick_ = tick + 1;
  return true;
}

bool InteractiveSession::LoadSlot(int32_t slot, std::string* message) {
  if (Replaying()) return false;
  SessionLog log;
  const std::string name = std::to_string(slot);
  if (!ReadSlotFile(config_.dataDir, name, config_.type, &log, message)) return false;
  const int64_t runTick = RunTick(std::max(Device().NowTick(), lastTick_));
  std::string error;
  if (!handheld_->Restore(log, &error)) {
    *message = "cannot load slot " + name + ": " + error;
    return false;
  }
  writer_.AddLoad(runTick, name);
  WriteRecording();
  runOffset_ = log.tick - runTick;
  lastTick_ = log.tick;
  *message = "loaded slot " + name;
  return true;
}

bool InteractiveSession::Rewind(int64_t ms, std::string* message) {
  if (Replaying()) return false;
  const int64_t now = std::max(Device().NowTick(), lastTick_);
  const int64_t target = std::max(handheld_->EarliestTick(), now - std::max<int64_t>(ms, 0) / 10);
  std::string error;
  if (handheld_->RewindTo(target, &error) < 0) {
    *message = "cannot go back: " + error;
    return false;
  }
  const int64_t runTick = RunTick(now);
  writer_.AddRewind(runTick, (now - target) * 10);
  WriteRecording();
  runOffset_ = target - runTick;
  lastTick_ = target;
  *message = "back " + std::to_string((now - target) / 100) + " s";
  return true;
}

void InteractiveSession::PowerOff() {
  // The handheld sleeps: its session is kept, then it is powered off.
  if (storeSession_ && handheld_ != nullptr && handheld_->IsOn()) {
    storeFailed_.clear();
    if (!StoreSession(&storeFailed_)) {
      storeFailed_ = PrintableText(sessionPath_) + ": cannot store the session: " + storeFailed_;
    }
  }
  if (handheld_ != nullptr) handheld_->PowerOff();
}

bool InteractiveSession::Finish(std::string* error) {
  PowerOff();
  *error = storeFailed_;
  const bool stored = storeFailed_.empty();
  if (recordFd_ < 0) return stored;
  WriteRecording();
  const bool closed = ::close(recordFd_) == 0;
  const int reason = errno;
  recordFd_ = -1;
  // A failure already said when it happened is not said again.
  if (!closed && !recordFailed_)
    *error = options_.record + ": cannot write: " + std::strerror(reason);
  return stored && closed && !recordFailed_;
}

InteractiveSession::~InteractiveSession() {
  if (recordFd_ >= 0) ::close(recordFd_);
}
