// The session under every host: time frames, the picture and tone streams across restores,
// slots, rewind, notes, keeping the session file, and the recording.
#include "host/session/session.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "host/common/excerpt.h"
#include "host/common/settings_database.h"
#include "host/session/identity.h"
#include "host/session/slot_file.h"
#include "platform/device/stored_records.h"

namespace {

constexpr size_t kPicturesRemembered = 2400;      // a few minutes of play at ten pictures a second
constexpr int64_t kRememberTicks = 4 * 60 * 100;  // of a replay's end, its pictures remembered
constexpr const char* kWaitingNote = "paused: press a key to go on";
// The appended records are folded into a whole file once they are as large as it, or this.
constexpr uint64_t kMinAppendedBytes = 1 << 20;
constexpr int64_t kTonesHeldMs = 10'000;
constexpr int64_t kWakeSliceMs = 15;       // of a wake's replay between a host's events
constexpr int64_t kWakeNoteAfterMs = 200;  // a wake that takes longer says how far it is  // of
                                           // session time, an interactive host's tones kept

std::string TypeName(device::DeviceType type) {
  return type == device::DeviceType::Small ? "small" : "large";
}

}  // namespace

Session::~Session() {
  fileWriter_.Done(true);  // while the session's lock is still held
  if (handheld_ != nullptr) handheld_->PowerOff();
  if (recordFd_ >= 0) ::close(recordFd_);
  if (lockFd_ >= 0) ::close(lockFd_);
}

bool Session::Prepare(const SessionSetup& setup, std::string* error) {
  setup_ = setup;
  if (setup_.replay != nullptr) {
    for (const ScriptEvent& event : setup_.replay->events) {
      if (Script::IsInput(event.kind) || event.kind == ScriptEventKind::Shot) continue;
      *error = PrintableText(setup_.replayPath) + ":" + std::to_string(event.line) +
               ": save, load and rewind are replayed by the headless host only (--host headless "
               "--script FILE)";
      return false;
    }
    replayLastTick_ = setup_.replay->LastTick();
    if (setup_.replay->device && !setup_.typeGiven) setup_.type = *setup_.replay->device;
  }
  store_ = !setup_.sessionPath.empty();
  const std::string shown = PrintableText(setup_.sessionPath);
#ifndef __EMSCRIPTEN__
  if (store_) {
    // One handheld has one state: a second program on the same session must not write it.
    std::error_code code;
    const std::filesystem::path parent = std::filesystem::path(setup_.sessionPath).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, code);
    const std::string lock = setup_.sessionPath + ".lock";
    lockFd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ >= 0 && ::flock(lockFd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      ::close(lockFd_);
      lockFd_ = -1;
      // A script's run would store over the player's handheld, or be stored over by it.
      if (!setup_.interactive) {
        *error = shown +
                 " is in use by another Leapwick; quit that one first, or name another "
                 "--session";
        return false;
      }
      std::fprintf(stderr,
                   "leapwick: %s is in use by another Leapwick; this one plays a fresh handheld "
                   "that is not kept, nor are its settings\n",
                   shown.c_str());
      store_ = false;
      lockedOut_ = true;
    }
  }
#endif
  if (store_ && !setup_.fresh) {
    std::string why;
    switch (ReadSessionFile(setup_.sessionPath, &woken_, &why, &wokenNotes_)) {
      case SessionRead::Read:
        if (woken_.type != setup_.type && setup_.typeGiven) {
          *error = shown + " holds the " + TypeName(woken_.type) + " handheld, not the " +
                   TypeName(setup_.type) + " one --device names; leave out --device, or start " +
                   "anew with --fresh";
          return false;
        }
        wake_ = true;
        setup_.type = woken_.type;
        // Played all the same: the player sees the handheld as it comes out.
        wokenNote_ = OtherIdentityNote(shown, woken_.identity);
        if (!wokenNote_.empty()) std::fprintf(stderr, "leapwick: %s\n", wokenNote_.c_str());
        if (!woken_.picture.pixels.empty()) SetPicture(woken_.picture, -1);
        break;
      case SessionRead::Missing:
        break;
      case SessionRead::SetAside:
        std::fprintf(stderr, "leapwick: %s: %s; the handheld starts afresh\n", shown.c_str(),
                     why.c_str());
        break;
      case SessionRead::Newer:
        // A later Leapwick's handheld: left alone for it, never written over by this one.
        if (setup_.strict) {
          *error = shown + ": " + why;
          return false;
        }
        std::fprintf(stderr,
                     "leapwick: %s: %s; it is left as it is and this one plays a fresh handheld "
                     "that is not kept\n",
                     shown.c_str(), why.c_str());
        store_ = false;
        break;
      case SessionRead::Unreadable:
        if (setup_.strict) {
          *error = shown + ": cannot read: " + why;
          return false;
        }
        std::fprintf(stderr,
                     "leapwick: %s: cannot read: %s; the handheld starts afresh and the file is "
                     "left as it is\n",
                     shown.c_str(), why.c_str());
        store_ = false;
        break;
    }
  }
  storeAtQuitOnly_ = setup_.fresh;
  ghost_.reset();  // a page prepares again without the race when its run cannot be filmed
  if (setup_.race != nullptr) {
    // Played through now, before this handheld runs: the game's module has one set of data, as
    // on the handheld, so two of its handhelds never run side by side.
    auto ghost = std::make_unique<GhostFilm>();
    if (!FilmGhost(*setup_.race, setup_.raceName, setup_.module, setup_.entry, setup_.type,
                   ghost.get(), error))
      return false;
    ghost_ = std::move(ghost);
  }
  // The runs folder is the kept handheld's: a second program's games are not put there.
  if (setup_.keepRuns && !setup_.dataDir.empty() && !lockedOut_)
    keeper_ = std::make_unique<RunKeeper>(setup_.dataDir);
  if (!setup_.recordPath.empty()) {
    // Opened now (after the replay was read, which may be the same file), so that a path that
    // cannot be written is an error before the game starts rather than after it ends.
    recordFd_ = ::open(setup_.recordPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (recordFd_ < 0) {
      *error = setup_.recordPath + ": cannot write: " + std::strerror(errno);
      return false;
    }
  }
  writer_.SetDevice(setup_.type);
  if (setup_.replay != nullptr) {
    if (setup_.replay->music) writer_.SetMusic(*setup_.replay->music);
    if (setup_.replay->sounds) writer_.SetSounds(*setup_.replay->sounds);
  } else if (!wake_) {
    // The settings this session starts with, so that a replay starts from the same ones. With
    // none stored yet the game writes its first-run settings, as a headless replay's would.
    std::vector<uint8_t> data;
    if (device::ReadStoredRecord(setup_.dataDir, kOptionsDatabase, kMusicRecord, &data) &&
        !data.empty()) {
      writer_.SetMusic(data[0] != 0);
    }
    if (device::ReadStoredRecord(setup_.dataDir, kOptionsDatabase, kSoundsRecord, &data) &&
        !data.empty()) {
      writer_.SetSounds(data[0] != 0);
    }
  }
  WriteRecording();
  return true;
}

bool Session::PowerOn(int64_t hostMs, std::string* error) {
  HandheldSetup setup;
  setup.module = setup_.module;
  setup.entry = setup_.entry;
  // A handheld that is not kept keeps none of its databases either: the files are the other
  // program's, which would write over them or be written over.
  setup.dataDir = lockedOut_ ? std::string() : setup_.dataDir;
  setup.startOnHome = setup_.startOnHome;
  handheld_ = std::make_unique<Handheld>(setup);
  hostMs_ = hostBaseMs_ = hostMs;
  runBaseMs_ = 0;
  if (wake_ && setup_.interactive) {
    // Replayed in slices by Advance, between the host's events: the stored picture stays, and
    // input given meanwhile waits for the end.
    std::string why;
    wakeTick_ = woken_.tick;
    const ReplayWatch& watch = RememberWatch(wakeTick_);
    if (handheld_->BeginRestore(std::exchange(woken_, {}), &why, &watch)) {
      waking_ = true;
      wakeWord_ = "waking";
      wakeStartMs_ = hostMs;
      ContinueWake();  // a short log is done in this first slice
      return true;
    }
    std::fprintf(stderr, "leapwick: cannot wake the handheld: %s\n", why.c_str());
    return PowerOnAfresh(hostMs, error);
  }
  bool woke = false;
  if (wake_) {
    std::string why;
    const int64_t tick = woken_.tick;
    const ReplayWatch& watch = RememberWatch(tick);
    // The log is the handheld's from now on, held there once.
    woke = handheld_->Restore(std::exchange(woken_, {}), &why, &watch);
    if (!woke) std::fprintf(stderr, "leapwick: cannot wake the handheld: %s\n", why.c_str());
    wakeTick_ = tick;
  }
  if (woke) return Woke(hostMs);
  return PowerOnAfresh(hostMs, error);
}

void Session::ContinueWake() {
  double done = 0;
  if (handheld_->Restoring() && !handheld_->ContinueRestore(kWakeSliceMs, &done)) {
    // A note for anything that takes longer than a moment.
    const int percent = static_cast<int>(done * 100);
    if (hostMs_ - wakeStartMs_ >= kWakeNoteAfterMs && percent != wakePercent_) {
      wakePercent_ = percent;
      ShowNote(wakeWord_ + ": " + std::to_string(percent) + " %");
      noteUntilMs_ = -1;
    }
    return;
  }
  waking_ = false;
  wakePercent_ = -1;
  if (wakeWord_ != "waking") {
    // A load: its own ending, or the module's failure said as a load's.
    if (handheld_->IsOn()) {
      onRestored_();
    } else {
      ShowNote("cannot start the handheld again: the module stopped");
    }
    onRestored_ = nullptr;
  } else if (!handheld_->IsOn()) {
    std::fprintf(stderr, "leapwick: cannot wake the handheld: the module stopped\n");
    std::string error;
    if (!PowerOnAfresh(hostMs_, &error))
      std::fprintf(stderr, "leapwick: cannot start the module: %s\n", error.c_str());
    return;
  } else {
    EndNote();
    Woke(hostMs_);
  }
  // What the player gave meanwhile, in order, as if given now.
  for (const device::InputEvent& event : std::exchange(wokenInputs_, {})) Post(event);
}

bool Session::Woke(int64_t hostMs) {
  const int64_t tick = wakeTick_;
  hostBaseMs_ = hostMs_;
  runBaseMs_ = 0;
  {
    if (wokenNotes_.version >= 3) {
      // Appended to where its last whole record ends.
      std::string unused;
      const InputList& inputs = handheld_->History().AllInputs();
      if (appender_.Open(setup_.sessionPath, wokenNotes_.length, &unused)) {
        kept_.generation = handheld_->LogVersion() >> 40;
        kept_.inputs = inputs.size();
        kept_.inputBytes = inputs.ByteCount();
        keptCrc_ = wokenNotes_.crc;
        tailBytes_ = wokenNotes_.tailBytes;
        baseBytes_ = wokenNotes_.length - tailBytes_;
        kept_.picture = picture_;
      }
    }
    offsetTicks_ = tick;
    lastTick_ = tick;
  }
  {
    FollowRestore(0, true);
    if (!wokenNote_.empty()) ShowNote(wokenNote_);
    // A run under way was stored and taken up again: as a load of a slot is.
    assists_.loads = 1;
    // A game that was playing waits for the player, as it was left a moment ago.
    if (setup_.interactive && handheld_->Device().FrontTimerRunning()) {
      waitingForKey_ = true;
      ShowNote(kWaitingNote);
      noteUntilMs_ = -1;
    }
  }
  return Started(hostMs);
}

bool Session::PowerOnAfresh(int64_t hostMs, std::string* error) {
  {
    std::vector<Handheld::Preset> presets = setup_.presets;
    if (setup_.replay != nullptr) {
      for (Handheld::Preset& preset : ScriptPresets(*setup_.replay))
        presets.push_back(std::move(preset));
    }
    if (!handheld_->PowerOn(setup_.type, presets, error)) return false;
    offsetTicks_ = 0;
    lastTick_ = 0;
    FollowRestore(0, false);
  }
  return Started(hostMs);
}

bool Session::Started(int64_t hostMs) {
  kept_.tick = -1;  // stored at the first chance
  keptAtMs_ = hostMs - kKeepEveryMs;
  if (setup_.replay != nullptr) {
    for (const ScriptEvent& event : setup_.replay->events) {
      if (event.kind == ScriptEventKind::Shot) continue;  // pictures are the headless host's job
      const device::InputEvent input = Script::ToInput(event);
      const int64_t tick = handheld_->Post(event.tick + offsetTicks_, input);
      writer_.Add(tick - offsetTicks_, input);
      MarkInput(tick - offsetTicks_, input);
      lastTick_ = std::max(lastTick_, tick);
    }
    WriteRecording();
  }
  if (setup_.interactive) {
    // The player hears the handheld from now on: what a woken one was sounding is not replayed.
    delivered_.tones = tones_.size();
    delivered_.cuts = cuts_;
  }
  return true;
}

std::vector<Handheld::Preset> ScriptPresets(const Script& script) {
  std::vector<Handheld::Preset> presets;
  if (script.music) presets.push_back({kOptionsDatabase, kMusicRecord, {uint8_t(*script.music)}});
  if (script.sounds)
    presets.push_back({kOptionsDatabase, kSoundsRecord, {uint8_t(*script.sounds)}});
  return presets;
}

int64_t Session::NowMs() const {
  if (handheld_ == nullptr || !handheld_->IsOn()) return 0;
  return handheld_->Device().NowMs() - offsetTicks_ * device::kTickMs;
}

int64_t Session::LatestTick() const {
  return std::max(DeviceNowTick(), lastTick_);
}

bool Session::Replaying() const {
  return replayLastTick_ >= 0 && IsOn() && DeviceNowTick() - offsetTicks_ <= replayLastTick_;
}

const ReplayWatch& Session::RememberWatch(int64_t tick) {
  // The pictures of the last minutes a replay goes through, for rewinding into them.
  watch_.fromTick = std::max<int64_t>(0, tick - kRememberTicks);
  watch_.picture = [this](int64_t at, const device::DisplayImage& image) {
    remembered_.push_back({at, image});
    if (remembered_.size() > kPicturesRemembered) remembered_.pop_front();
  };
  return watch_;
}

void Session::SetPicture(const device::DisplayImage& image, int64_t deviceTick) {
  picture_ = image;
  ++pictureSerial_;
  if (deviceTick < 0) return;
  while (!remembered_.empty() && remembered_.back().tick >= deviceTick) remembered_.pop_back();
  remembered_.push_back({deviceTick, image});
  if (remembered_.size() > kPicturesRemembered) remembered_.pop_front();
  if (setup_.everyPicture) newPictures_.push_back({NowMs(), image, GhostPicture()});
}

void Session::TakeOutput() {
  device::Device& dev = handheld_->Device();
  if (dev.DisplayChanges() != seenChanges_) {
    seenChanges_ = dev.DisplayChanges();
    const device::DisplayImage image = dev.ReadDisplay();
    if (rewinding_) {
      remembered_.push_back({dev.NowTick(), image});
    } else {
      SetPicture(image, dev.NowTick());
    }
  }
  if (dev.ToneCount() != deviceTones_) {
    for (device::Tone tone : dev.TonesSince(deviceTones_)) {
      tone.startMs -= offsetTicks_ * device::kTickMs;
      tones_.push_back(tone);
    }
    deviceTones_ = dev.ToneCount();
    if (setup_.interactive) ForgetPlayedTones();
  }
  if (dev.RunMarks().size() != deviceMarks_) TakeRunMarks();
  FollowGhost(true);
}

void Session::ForgetPlayedTones() {
  // A host plays a tone when it comes; one long over is not needed again (a WAV, written by the
  // headless host, takes them all, so it keeps them).
  const int64_t over = NowMs() - kTonesHeldMs;
  while (!tones_.empty() && tones_.front().startMs + tones_.front().lengthMs < over) {
    tones_.pop_front();
    ++tonesForgotten_;
  }
  handheld_->Device().ForgetTones(handheld_->Device().NowMs() - kTonesHeldMs);
}

void Session::RunDevice(int64_t deviceTick) {
  if (!IsOn()) return;
  device::Device& dev = handheld_->Device();
  // Every instant where something can happen, so each picture is seen (and remembered for a
  // rewind) at the tick it appeared; also the tick it stands at, where late input waits.
  while (dev.IsOn()) {
    int64_t step = NextInstantTick(dev, deviceTick);
    const int64_t ghost = GhostDueTick();
    if (ghost >= 0 && ghost < step) step = ghost;
    handheld_->RunUntilTick(step);
    TakeOutput();
    if (step >= deviceTick) return;
  }
}

void Session::FollowRestore(int64_t sessionMs, bool continueTones) {
  // What the replaced handheld was sounding stops where play left it.
  for (device::Tone& tone : tones_) {
    if (tone.startMs >= sessionMs) {
      tone.lengthMs = 0;
    } else if (tone.startMs + tone.lengthMs > sessionMs) {
      tone.lengthMs = int32_t(sessionMs - tone.startMs);
    }
  }
  ++cuts_;
  cutMs_ = sessionMs;
  device::Device& dev = handheld_->Device();
  // What the restored one was sounding at its instant goes on from here.
  const int64_t nowMs = dev.NowMs();
  for (const device::Tone& tone : dev.TonesSince(continueTones ? 0 : dev.ToneCount())) {
    if (tone.startMs <= nowMs && tone.startMs + tone.lengthMs > nowMs) {
      device::Tone going = tone;
      going.startMs = sessionMs;
      going.lengthMs = int32_t(tone.startMs + tone.lengthMs - nowMs);
      tones_.push_back(going);
    }
  }
  deviceTones_ = dev.ToneCount();
  deviceMarks_ = dev.RunMarks().size();  // a replay's marks were made before
  FollowGhost(false);
  seenChanges_ = dev.DisplayChanges();
  SetPicture(dev.ReadDisplay(), dev.NowTick());
  hostBaseMs_ = hostMs_;
  runBaseMs_ = sessionMs;
}

bool Session::Restore(SessionLog log, std::string* note, std::function<void()> after, bool inSlices,
                      const char* word, int64_t rewoundFrom, int64_t rewoundTo) {
  const int64_t sessionTick = LatestTick() - offsetTicks_;
  std::string error;
  remembered_.clear();
  const ReplayWatch& watch = RememberWatch(log.tick);
  const bool begun = inSlices ? handheld_->BeginRestore(std::move(log), &error, &watch)
                              : handheld_->Restore(std::move(log), &error, &watch);
  if (!begun) {
    *note = "cannot start the handheld again: " + error;
    return false;
  }
  onRestored_ = [this, sessionTick, rewoundFrom, rewoundTo, after = std::move(after)] {
    TookOver(sessionTick, rewoundFrom, rewoundTo);
    if (after) after();
  };
  if (!handheld_->Restoring()) {
    std::exchange(onRestored_, nullptr)();
    return true;
  }
  waking_ = true;
  wakeWord_ = word;
  wakeStartMs_ = hostMs_;
  ContinueWake();  // a short log is done in this first slice
  return true;
}

void Session::TookOver(int64_t sessionTick, int64_t rewoundFrom, int64_t rewoundTo) {
  offsetTicks_ = DeviceNowTick() - sessionTick;
  lastTick_ = DeviceNowTick();
  savedTick_ = -1;  // of the replaced device
  // Pictures of a past that a rewind threw away are not the handheld's any more.
  while (rewoundTo >= 0 && !remembered_.empty() && remembered_.back().tick > rewoundTo)
    remembered_.pop_back();
  FollowRestore(sessionTick * device::kTickMs, true);
  if (rewoundTo < 0) return;
  ++assists_.rewinds;
  writer_.AddRewind(sessionTick, (rewoundFrom - rewoundTo) * device::kTickMs);
  WriteRecording();
}

int64_t Session::Advance(int64_t hostMs) {
  hostMs_ = std::max(hostMs_, hostMs);
  if (noteUntilMs_ >= 0 && hostMs_ >= noteUntilMs_) EndNote();
  if (waking_) {
    ContinueWake();
    if (waking_) return hostMs_;  // more of it at once, after the host's events
  }
  if (!IsOn()) return noteUntilMs_;
  ShowHints();
  if (rewinding_ && rewindByTime_ && hostMs_ >= nextRewindMs_) StepRewind();
  if (Standing()) {
    hostBaseMs_ = hostMs_;
    runBaseMs_ = NowMs();
  } else {
    const int64_t target = runBaseMs_ + (hostMs_ - hostBaseMs_) * Speed() / kRealSpeed;
    RunDevice(target / device::kTickMs + offsetTicks_);
  }
  Keep();
  RetryRuns();

  int64_t due = -1;
  auto consider = [&due](int64_t ms) {
    if (ms >= 0 && (due < 0 || ms < due)) due = ms;
  };
  consider(noteUntilMs_);
  if (rewinding_ && rewindByTime_) consider(nextRewindMs_);
  if (!Standing()) {
    // The host time at which the clock reaches session time `ms`.
    auto hostAt = [this](int64_t ms) {
      const int64_t ahead = std::max<int64_t>(0, ms - runBaseMs_);
      return hostBaseMs_ + (ahead * kRealSpeed + Speed() - 1) / Speed();
    };
    const int64_t next = handheld_->Device().NextEventMs();
    if (next >= 0) {
      const int64_t sessionNext = next - offsetTicks_ * device::kTickMs;
      // The device runs whole ticks: the tick that holds the event.
      consider(hostAt((sessionNext + device::kTickMs - 1) / device::kTickMs * device::kTickMs));
    }
    const int64_t ghost = GhostDueTick();
    if (ghost >= 0) consider(hostAt((ghost - offsetTicks_) * device::kTickMs));
  }
  if (store_ && !storeAtQuitOnly_ && Unkept()) consider(keptAtMs_ + kKeepEveryMs);
  if (keeper_ != nullptr && keeper_->Pending()) consider(runsRetryMs_);
  return due;
}

void Session::RunToTick(int64_t tick) {
  RunDevice(tick + offsetTicks_);
}

bool Session::Post(const device::InputEvent& event) {
  if (waking_) {
    wokenInputs_.push_back(event);
    return true;
  }
  if (!IsOn() || Replaying() || rewinding_) return false;
  if (waitingForKey_) {
    waitingForKey_ = false;
    hostBaseMs_ = hostMs_;
    runBaseMs_ = NowMs();
    EndNote();
    return true;
  }
  // The next tick boundary after now, never before an input already posted, so the recording's
  // ticks do not go back; after a save of this tick, the next one, so that the slot and a replay
  // of the recording (the save, then the input) agree on what the slot holds.
  const int64_t tick =
      handheld_->Post(std::max({DeviceNowTick() + 1, lastTick_, savedTick_ + 1}), event);
  lastTick_ = tick;
  writer_.Add(tick - offsetTicks_, event);
  MarkInput(tick - offsetTicks_, event);
  WriteRecording();
  return true;
}

void Session::PostAt(int64_t tick, const device::InputEvent& event) {
  if (!IsOn()) return;
  const int64_t at = handheld_->Post(tick + offsetTicks_, event);
  lastTick_ = std::max(lastTick_, at);
  MarkInput(at - offsetTicks_, event);
}

void Session::MarkInput(int64_t sessionTick, const device::InputEvent& event) {
  // Only what a strip can still show is kept; session time never goes back.
  while (!inputs_.empty() && inputs_.front().ms <= NowMs() - kInputShownMs) inputs_.pop_front();
  inputs_.push_back({sessionTick * device::kTickMs, event});
  ++inputSerial_;
}

void Session::Rebase() {
  hostBaseMs_ = hostMs_;
  runBaseMs_ = NowMs();
}

void Session::SetFrameAdvance(bool on) {
  if (!IsOn() || on == stepping_) return;
  if (on && rewinding_) SetRewinding(false);
  stepping_ = on;
  Rebase();
  ShowNote(on ? "frame advance: the clock stands, a step is a game tick"
              : std::string("the clock runs again"));
}

void Session::StepFrame() {
  if (!IsOn() || rewinding_ || held_) return;
  if (!stepping_) SetFrameAdvance(true);
  waitingForKey_ = false;
  // To the next game tick's boundary of session time, so that steps fall where they fell before.
  const int64_t target = (NowTick() / kFrameTicks + 1) * kFrameTicks;
  ++assists_.frames;
  RunDevice(target + offsetTicks_);
  Rebase();
  // The handheld's own clock, which a load or a rewind sets back: the same instant of play shows
  // the same time however it was reached.
  ShowNote("frame advance: " + RunTimeText(handheld_->Device().NowMs()));
}

void Session::SetSpeed(int32_t quarters) {
  if (quarters != kRealSpeed && quarters != kRealSpeed / 2 && quarters != kRealSpeed / 4) return;
  speed_ = quarters;
  if (quarters != kRealSpeed) ++assists_.slow;
  Rebase();
  SaySpeed();
}

void Session::SaySpeed() {
  ShowNote(speed_ == kRealSpeed
               ? std::string("speed: real time")
               : "speed: 1/" + std::to_string(kRealSpeed / speed_) + " of real time");
}

void Session::CycleSlower() {
  SetSpeed(speed_ == kRealSpeed / 4 ? kRealSpeed : speed_ / 2);
}

void Session::SetFastForward(bool held) {
  if (held == fastForward_) return;
  fastForward_ = held;
  if (held) ++assists_.fastForward;
  Rebase();
  if (held) {
    ShowNote("fast forward: 4x while held");
  } else {
    SaySpeed();
  }
}

void Session::SetHeld(bool held) {
  if (held == held_) return;
  if (held && rewinding_) SetRewinding(false);
  held_ = held;
  hostBaseMs_ = hostMs_;
  runBaseMs_ = NowMs();
}

void Session::SetHints(std::string atStart, std::string atHome) {
  startHint_ = std::move(atStart);
  homeHint_ = std::move(atHome);
}

bool Session::HomeScreenInFront() const {
  return IsOn() && handheld_->Device().AtRest().front == 0;
}

void Session::ShowHints() {
  if (startHint_.empty() && homeHint_.empty()) return;
  const bool home = HomeScreenInFront();
  if (!home) homeHinted_ = false;
  // A note showing is not cut short: a hint waits for it to go.
  if (!note_.empty()) return;
  if (!startHint_.empty()) {
    ShowNote(std::exchange(startHint_, {}));
  } else if (home && !homeHinted_ && !homeHint_.empty()) {
    homeHinted_ = true;
    ShowNote(homeHint_);
  }
}

void Session::ShowNote(const std::string& text) {
  note_ = text;
  ++noteSerial_;
  noteUntilMs_ = hostMs_ + kNoteMs;
}

void Session::ShowNoteAfter(const std::string& text) {
  if (note_.empty()) {
    ShowNote(text);
  } else if (std::find(queuedNotes_.begin(), queuedNotes_.end(), text) == queuedNotes_.end()) {
    queuedNotes_.push_back(text);
  }
}

void Session::EndNote() {
  note_.clear();
  ++noteSerial_;
  noteUntilMs_ = -1;
  if (queuedNotes_.empty()) return;
  ShowNote(queuedNotes_.front());
  queuedNotes_.pop_front();
}

bool Session::Save(const std::string& slot) {
  if (!IsOn() || rewinding_) return false;
  const std::string name = slot.empty() ? std::to_string(slot_) : slot;
  // The state at the latest tick the player has given input for; later input goes after it.
  const int64_t tick = LatestTick();
  SessionLog log = handheld_->LogAt(tick);
  log.picture = picture_;
  log.identity = CurrentIdentity().Text();
  std::string message;
  bool saved = true;
  if (SlotsInMemory()) {
    memorySlots_[name] = std::move(log);
    // The slot files are the kept handheld's: a second program's saves live as long as it does.
    message = "saved in slot " + name + (lockedOut_ ? ", for this Leapwick only" : "");
  } else {
    saved = SaveSlotFile(setup_.dataDir, name, log, &message);
  }
  ShowNote(message);
  if (!saved) return false;
  handheld_->RememberNow();  // a load of it in this run starts here, not from power-on
  writer_.AddSave(tick - offsetTicks_, name);
  WriteRecording();
  // Only the player's next input moves on: a script's next line of this tick stays in it.
  savedTick_ = tick;
  return true;
}

bool Session::Load(const std::string& slot) {
  if (!IsOn() || Replaying()) return false;
  if (rewinding_) SetRewinding(false);
  const std::string name = slot.empty() ? std::to_string(slot_) : slot;
  SessionLog log;
  std::string message;
  // A second program's own saves first, then what the kept handheld saved in the files.
  auto found = memorySlots_.find(name);
  if (found != memorySlots_.end()) {
    log = found->second;
  } else if (setup_.dataDir.empty()) {
    ShowNote("slot " + name + ": nothing saved there");
    return false;
  } else if (!ReadSlotFile(setup_.dataDir, name, setup_.type, &log, &message)) {
    ShowNote(message);
    return false;
  }
  const int64_t sessionTick = LatestTick() - offsetTicks_;
  const std::string other = OtherIdentityNote("it", log.identity);
  // The log is the handheld's from here on, held there once; a long one replays between the
  // host's events, and the load is done when it is.
  const bool loaded = Restore(
      std::move(log), &message,
      [this, sessionTick, name, other] {
        writer_.AddLoad(sessionTick, name);
        WriteRecording();
        ++assists_.loads;
        ShowNote("loaded slot " + name + (other.empty() ? "" : "; " + other));
      },
      setup_.interactive);
  if (!loaded) ShowNote(message);
  return loaded;
}

std::vector<uint8_t> Session::EncodeState() {
  if (!IsOn() || rewinding_) return {};
  SessionLog log = handheld_->LogAt(LatestTick());
  log.picture = picture_;
  log.identity = CurrentIdentity().Text();
  // A state asked for every frame is put back as often: kept, it needs no replay.
  handheld_->RememberNow();
  return EncodeSession(log);
}

bool Session::DecodeState(const std::vector<uint8_t>& bytes, std::string* error) {
  if (!IsOn() || Replaying()) {
    *error = "the handheld is not on";
    return false;
  }
  SessionLog log;
  std::string why;
  if (!DecodeSession(bytes, &log, &why)) {
    *error = "not a state of this handheld: " + why;
    return false;
  }
  if (log.type != setup_.type) {
    *error = "a state of the other display";
    return false;
  }
  if (rewinding_) SetRewinding(false);
  return Restore(std::move(log), error);
}

void Session::ChooseSlot(int32_t step) {
  slot_ = ((slot_ - 1 + step) % kSlots + kSlots) % kSlots + 1;
  ShowNote("slot " + std::to_string(slot_) + " chosen");
}

void Session::StepRewind() {
  const int64_t earliest = std::max(handheld_->EarliestTick(),
                                    remembered_.empty() ? int64_t(0) : remembered_.front().tick);
  rewindTarget_ = std::max(earliest, rewindTarget_ - kRewindStepMs / device::kTickMs);
  // The picture the handheld showed then: the last one that appeared at or before it.
  for (auto it = remembered_.rbegin(); it != remembered_.rend(); ++it) {
    if (it->tick <= rewindTarget_) {
      picture_ = it->image;
      ++pictureSerial_;
      break;
    }
  }
  nextRewindMs_ = hostMs_ + kRewindEveryMs;
  const int64_t back = rewindFrom_ - rewindTarget_;
  ShowNote(back > 0 ? "back " + std::to_string((back * device::kTickMs + 500) / 1000) + " s"
                    : std::string("nothing earlier is kept"));
}

void Session::RewindRepeat() {
  if (rewinding_ && hostMs_ >= nextRewindMs_) StepRewind();
}

void Session::RewindStep() {
  if (rewinding_) StepRewind();
}

void Session::SetRewinding(bool held, bool byTime) {
  if (!IsOn() || held == rewinding_) return;
  if (held) {
    if (Replaying() || waitingForKey_) return;
    rewinding_ = true;
    rewindByTime_ = byTime;
    hostBaseMs_ = hostMs_;
    runBaseMs_ = NowMs();
    rewindFrom_ = rewindTarget_ = LatestTick();
    StepRewind();
    return;
  }
  rewinding_ = false;
  nextRewindMs_ = -1;
  if (rewindTarget_ >= rewindFrom_) {
    // Nothing to go back to: the live picture again.
    SetPicture(handheld_->Device().ReadDisplay(), -1);
    return;
  }
  std::string error;
  const std::string note = note_;
  if (setup_.interactive && !handheld_->RewindsAtOnce(rewindTarget_)) {
    // No state kept to go on from (the page, TSan): the log up to there replays a slice at a
    // time, as a load's does, the picture gone back to shown meanwhile.
    auto shown = [this, note] {
      if (!note.empty()) ShowNote(note);
    };
    if (!Restore(handheld_->LogAt(rewindTarget_), &error, shown, true, "rewinding", rewindFrom_,
                 rewindTarget_))
      ShowNote(error);
    return;
  }
  const int64_t sessionTick = LatestTick() - offsetTicks_;
  if (handheld_->RewindTo(rewindTarget_, &error) < 0) {
    ShowNote("cannot go back: " + error);
    return;
  }
  TookOver(sessionTick, rewindFrom_, rewindTarget_);
  if (!note.empty()) ShowNote(note);
}

bool Session::RewindBy(int64_t ms) {
  if (!IsOn() || Replaying()) return false;
  const int64_t now = LatestTick();
  const int64_t target =
      std::max(handheld_->EarliestTick(), now - std::max<int64_t>(ms, 0) / device::kTickMs);
  const int64_t sessionTick = now - offsetTicks_;
  std::string error;
  if (handheld_->RewindTo(target, &error) < 0) {
    ShowNote("cannot go back: " + error);
    return false;
  }
  TookOver(sessionTick, now, target);
  ShowNote("back " + std::to_string(((now - target) * device::kTickMs + 500) / 1000) + " s");
  return true;
}

std::vector<SessionPicture> Session::TakePictures() {
  return std::exchange(newPictures_, {});
}

void Session::SetEveryPicture(bool on) {
  setup_.everyPicture = on;
  if (!on) newPictures_.clear();
}

std::vector<device::Tone> Session::TonesSince(size_t from) const {
  from = std::max(from, tonesForgotten_) - tonesForgotten_;
  if (from >= tones_.size()) return {};
  return std::vector<device::Tone>(tones_.begin() + std::ptrdiff_t(from), tones_.end());
}

device::DisplayImage Session::ShotPicture(int64_t* tick) {
  // The instant the player sees now; input already posted for the next tick is part of it, as
  // the recording lists that input before the shot.
  const int64_t latest = LatestTick();
  if (latest > DeviceNowTick()) handheld_->RunUntilTick(latest);
  TakeOutput();
  *tick = latest - offsetTicks_;
  return handheld_->Device().ReadDisplay();
}

void Session::RecordShot(int64_t tick, const std::string& name) {
  lastTick_ = std::max(lastTick_, tick + offsetTicks_);
  writer_.AddShot(tick, name);
  WriteRecording();
}

bool Session::Store(std::string* error, bool whole, bool wait) {
  const int64_t tick = LatestTick();
  const device::DisplayImage shown = rewinding_ ? handheld_->Device().ReadDisplay() : picture_;
  keptAtMs_ = hostMs_;
  const InputList& inputs = handheld_->History().AllInputs();
  const uint64_t generation = handheld_->LogVersion() >> 40;
  // Appended while the file holds this handheld's log so far and its records are few beside
  // it; after a load or a rewind the log is another one.
  const bool append = !whole && appender_.IsOpen() && generation == kept_.generation &&
                      inputs.size() >= kept_.inputs && inputs.ByteCount() >= kept_.inputBytes &&
                      tailBytes_ < std::max(kMinAppendedBytes, baseBytes_) && appender_.Current();
  if (append) {
    uint32_t crc = keptCrc_;
    const bool changed = !(shown == kept_.picture);
    const std::vector<uint8_t> record = EncodeSessionRecord(inputs, kept_.inputBytes, kept_.inputs,
                                                            tick, changed ? &shown : nullptr, &crc);
    if (!appender_.Append(record, error)) return false;
    keptCrc_ = crc;
    tailBytes_ += record.size();
    kept_.inputs = inputs.size();
    kept_.inputBytes = inputs.ByteCount();
    if (changed) kept_.picture = shown;
    kept_.version = handheld_->LogVersion();
    kept_.tick = tick;
    return true;
  }
  // Written from the history itself, the inputs logged ahead of the tick stored left out.
  const bool ahead = inputs.back().tick > tick;
  WholeWrite write;
  write.path = setup_.sessionPath;
  write.log = handheld_->History().Heading(tick);
  write.log.picture = shown;
  write.log.identity = CurrentIdentity().Text();
  // With the handheld's memory as it is, where it stands at the log's end: the same program
  // wakes from it without a replay.
  if (DeviceNowTick() == tick) write.log.state = handheld_->StoredState();
  write.inputs = handheld_->SealedInputs();
  if (ahead) write.cutAfter = tick;
  writing_ = {handheld_->LogVersion(), write.log.tick,     generation,
              inputs.size(),           inputs.ByteCount(), shown};
  writingAppendable_ = !ahead;
  // Let go while the file is still there: the last hold on a replaced file frees its blocks,
  // which takes a while for a large one, and that is the writer's rename now.
  appender_.Close();
  const bool aside = !wait && setup_.writeAside;
  fileWriter_.Begin(std::move(write), !aside);
  return aside || Written(true, error);
}

bool Session::Written(bool wait, std::string* error) {
  std::optional<WholeWritten> done = fileWriter_.Done(wait);
  if (!done) return true;
  if (!done->ok) {
    *error = done->error;
    return false;
  }
  kept_.version = writing_.version;
  kept_.tick = writing_.tick;
  std::string unused;
  if (writingAppendable_ && appender_.Open(setup_.sessionPath, done->length, &unused)) {
    kept_ = std::move(writing_);
    keptCrc_ = done->crc;
    baseBytes_ = done->length;
    tailBytes_ = 0;
  } else {
    appender_.Close();  // written whole again next time
  }
  return true;
}

void Session::RunThroughInput() {
  if (IsOn() && LatestTick() > DeviceNowTick()) RunDevice(LatestTick());
}

bool Session::Unkept() const {
  if (kept_.tick < 0 || handheld_->LogVersion() != kept_.version) return true;
  if (DeviceNowTick() == kept_.tick) return false;
  // Time alone changes the handheld only while something runs in it (a game, a tune).
  const device::Device::Rest rest = handheld_->Device().AtRest();
  return rest.sleeping > 0 || rest.timers > 0;
}

void Session::KeepNow() {
  // The host may end without a quit (a hidden page is closed): this counts as one, so a fresh
  // handheld is stored from now on as well.
  storeAtQuitOnly_ = false;
  keptAtMs_ = hostMs_ - kKeepEveryMs;
  RunThroughInput();
  Keep(true);
}

void Session::Keep(bool wait) {
  if (!store_ || storeAtQuitOnly_ || !IsOn() || Replaying()) return;
  std::string error;
  auto kept = [this] {
    if (!storeFailed_.empty()) ShowNoteAfter("the session is kept again");
    storeFailed_.clear();
  };
  if (fileWriter_.Busy()) {
    // Nothing is appended while the file is being replaced.
    if (!Written(wait, &error)) return KeepFailed(error);
    if (fileWriter_.Busy()) return;
    kept();
  }
  if (hostMs_ < keptAtMs_ + kKeepEveryMs) return;
  // Input for a tick the handheld has not reached would be stored beside the picture from before
  // it: the keep waits for the tick, a moment in play, the next step in frame advance. A held
  // clock would make it wait for ever: the handheld plays that tick first, as at a quit.
  if (LatestTick() > DeviceNowTick()) {
    if (!held_ || stepping_ || rewinding_) return;
    RunThroughInput();
  }
  if (!Unkept()) return;
  if (!Store(&error, false, wait)) return KeepFailed(error);
  if (!fileWriter_.Busy()) kept();  // else once it is done
}

void Session::KeepFailed(const std::string& error) {
  // Tried again at the next keep and at quit; said once for each reason.
  const std::string failure =
      PrintableText(setup_.sessionPath) + ": cannot store the session: " + error;
  if (failure != storeFailed_) ShowNoteAfter("cannot store the session: " + error);
  storeFailed_ = failure;
}

void Session::WriteRecording() {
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
      SayLine(setup_.recordPath + ": cannot write: " + std::strerror(reason) +
              "; the recording stops here and keeps what it holds");
      return;
    }
    at += static_cast<size_t>(n);
  }
  recordWritten_ = at;
}

bool Session::Finish(std::string* error) {
  error->clear();
  bool ok = true;
  // No round follows: what is said from here, and what no round gave yet, goes to standard error.
  delivered_.attached = false;
  for (const std::string& line : std::exchange(lines_, {}))
    std::fprintf(stderr, "leapwick: %s\n", line.c_str());
  // Each failure its own line, as the hosts print them.
  auto fail = [&](const std::string& line) {
    *error += (error->empty() ? "" : "\nleapwick: ") + line;
    ok = false;
  };
  if (store_ && IsOn()) {
    // The picture stored is the one of the input stored: its tick is played first.
    RunThroughInput();
    std::string why;
    Written(true, &why);  // stored over at once, however it went
    if (Store(&why, true, true)) {
      storeFailed_.clear();
    } else {
      storeFailed_ = PrintableText(setup_.sessionPath) + ": cannot store the session: " + why;
      fail(storeFailed_);
    }
  }
  // A finished run that could not be written is tried a last time; one lost is said.
  if (keeper_ != nullptr && keeper_->Pending()) {
    keeper_->Retry();
    for (const std::string& line : keeper_->Unwritten()) fail(line);
  }
  if (handheld_ != nullptr) handheld_->PowerOff();
  if (recordFd_ >= 0) {
    WriteRecording();
    const bool closed = ::close(recordFd_) == 0;
    const int reason = errno;
    recordFd_ = -1;
    // A failure already said when it happened is not said again.
    if (!closed && !recordFailed_ && error->empty())
      *error = setup_.recordPath + ": cannot write: " + std::strerror(reason);
    ok = ok && closed && !recordFailed_;
  }
  if (lockFd_ >= 0) {
    ::close(lockFd_);
    lockFd_ = -1;
  }
  return ok;
}
