// The handheld session under every host: the handheld (woken from its stored session or powered
// on afresh), stepped by the host's clock, its input recorded, its state saved in slots, loaded
// and rewound, stored once a second and at quit, and the notes that say so. A host hands it each
// round's time and events (Round) and is given one picture stream and one tone stream that never
// restart, whatever replaces the device underneath, through its Frontend (frontend.h).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/media/input_strip.h"
#include "host/script/script.h"
#include "host/session/frontend.h"
#include "host/session/ghost.h"
#include "host/session/handheld.h"
#include "host/session/run_keeper.h"
#include "host/session/run_marks.h"
#include "host/session/run_record.h"
#include "host/session/session_log.h"
#include "host/session/session_writer.h"
#include "platform/device/device.h"
#include "platform/durable_file.h"

struct RimHeader;

struct SessionSetup {
  const RimHeader* module = nullptr;
  std::function<void()> entry;  // for tests: the entry thread instead of a module
  device::DeviceType type = device::DeviceType::Large;
  bool startOnHome = false;
  std::string dataDir;      // databases and slot files; empty: in memory, slots too
  std::string sessionPath;  // where the handheld sleeps; empty: it is not kept
  bool fresh = false;       // not woken: a powered-off handheld, stored over the old at quit
  bool typeGiven = false;   // `type` was asked for: a stored session of the other is refused
  bool strict = false;      // an unreadable stored session is an error, not a fresh start
  // Records stored before a fresh power-on (a script's settings).
  std::vector<Handheld::Preset> presets;
  // Interactive: a game that was playing when the handheld slept waits for the player's first
  // key; the clock is the host's real one.
  bool interactive = false;
  // A keep that writes the file whole does it on a thread of its own (off: each keep is in the
  // file when the round returns, as a test that reads it between rounds needs).
  bool writeAside = true;
  // Every picture with the tick it appeared at, not only the latest (a GIF).
  bool everyPicture = false;
  std::string recordPath;          // --record: what the player does, as a script
  const Script* replay = nullptr;  // --replay: its input, at its ticks, then the player's
  std::string replayPath;          // its name, for messages
  // --race: the run raced, played through before the handheld powers on, and its name.
  const Script* race = nullptr;
  std::string raceName;
  std::string
      raceHow;  // what its file says of how it was made ("by hand", "assisted: ..."), if any
  // Each game the player finishes is kept in the data directory (interactive hosts).
  bool keepRuns = false;
};

// The records a script's settings lines (`set music`, `set sounds`) store before power-on.
std::vector<Handheld::Preset> ScriptPresets(const Script& script);

// The picture of the stream: the LCD as it was when the picture appeared, in session time.
struct SessionPicture {
  int64_t ms = 0;
  device::DisplayImage image;
  device::DisplayImage ghost;  // in a race, the ghost's picture then
};

class Session {
 public:
  static constexpr int32_t kSlots = 4;            // the interactive hosts' slots, 1 to 4
  static constexpr int64_t kNoteMs = 2000;        // of host time, a note shows
  static constexpr int64_t kKeepEveryMs = 1000;   // the session is stored at most this often
  static constexpr int64_t kRewindStepMs = 1000;  // of the handheld's time, a step of rewinding
  static constexpr int64_t kRewindEveryMs = 250;  // of host time, between steps

  Session() = default;
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Reads the stored session (its picture is shown from now on) and opens the recording. False
  // with one line in *error for what the player must mend (exit status 2). A damaged session
  // file is said in one line, set aside, and the handheld starts afresh.
  bool Prepare(const SessionSetup& setup, std::string* error);
  // Wakes the handheld from the stored session or powers it on afresh, at host time `hostMs`.
  // False with one line in *error when the module cannot start (exit status 1).
  bool PowerOn(int64_t hostMs, std::string* error);
  bool IsOn() const { return handheld_ != nullptr && handheld_->IsOn(); }

  // The contract with a host (frontend.h): one round of what happened at the host, carried out
  // (its commands by the command table), the handheld run to the host's time, and what changed
  // given to `frontend`.
  RoundAnswer Round(HostRound round, Frontend& frontend);
  // What changed since the last round or delivery, given to `frontend` (a script's driver).
  void Deliver(Frontend& frontend);

  // Runs the handheld up to host time `hostMs` (unless it stands: held, rewinding, waking
  // paused), keeps the session, steps a held rewind, ends notes. Returns the host time at which
  // something is next due, -1 when nothing is.
  int64_t Advance(int64_t hostMs);
  // Scripts on the virtual clock: up to session tick `tick` (the script's ticks).
  void RunToTick(int64_t tick);

  // The player's input, at the next tick. False when it is not taken (a replay plays, the
  // player is looking back); a key that ends waking paused only lets the clock go on.
  bool Post(const device::InputEvent& event);
  // A script's input at session tick `tick`, at least now.
  void PostAt(int64_t tick, const device::InputEvent& event);

  // Stores the session now if it changed, as at a quit (a page that may be closed next without
  // one); a fresh handheld is kept from then on.
  void KeepNow();
  // The host holds the handheld (its window lost the focus, the controls are up): the clock
  // stands and nothing sounds.
  void SetHeld(bool held);
  bool Standing() const { return held_ || rewinding_ || waitingForKey_ || stepping_ || !IsOn(); }

  // Frame advance: the clock stands, and each StepFrame plays one game tick and shows the
  // picture of its end; input posted meanwhile reaches the handheld at the step's first tick, as
  // it would in play. SetFrameAdvance(false) lets the clock run again.
  static constexpr int64_t kFrameTicks = 10;  // a game tick: 100 ms of the handheld's time
  void SetFrameAdvance(bool on);
  bool FrameAdvancing() const { return stepping_; }
  // Plays on to the next game tick of session time (a multiple of kFrameTicks); the clock stands
  // from then on if it was running.
  void StepFrame();
  // Speed, in quarters of real time: slow motion chosen (4, 2 or 1: real time, a half, a
  // quarter; CycleSlower steps through them) and fast forward (16) while its key is held.
  static constexpr int32_t kRealSpeed = 4;
  static constexpr int32_t kFastSpeed = 16;
  void SetSpeed(int32_t quarters);
  void CycleSlower();
  void SetFastForward(bool held);
  int32_t Speed() const { return fastForward_ ? kFastSpeed : speed_; }
  // The clock goes at real time: hosts keep the sound on only then.
  bool RealTime() const { return Speed() == kRealSpeed && !stepping_; }
  // The inputs of the last seconds with the session time each reached the handheld (the
  // player's, a replay's and a script's alike), for the input display; the serial changes with
  // each new one.
  const std::deque<InputMark>& RecentInputs() const { return inputs_; }
  uint64_t InputSerial() const { return inputSerial_; }

  // Slots: `slot` empty is the chosen one. True when done; the note says what happened.
  bool Save(const std::string& slot = {});
  bool Load(const std::string& slot = {});
  // A frontend that keeps the handheld's states itself (a libretro frontend's save states,
  // rewind and run-ahead): the handheld now as a slot file's bytes, and the handheld put back to
  // such bytes with no note (the frontend says what it did). A state of this run puts back its
  // kept memory at once; another run's replays its history.
  std::vector<uint8_t> EncodeState();
  bool DecodeState(const std::vector<uint8_t>& bytes, std::string* error);
  void ChooseSlot(int32_t step);  // +1 the next, -1 the previous
  int32_t Slot() const { return slot_; }
  // Rewinding while held: at once a second back, then a second every 250 ms, the remembered
  // pictures shown; let go, play goes on from the picture shown.
  // A host that cannot tell a key's release (a terminal) steps on the key's repeats instead:
  // `byTime` false, and RewindRepeat at each, which steps when a quarter second has passed.
  void SetRewinding(bool held, bool byTime = true);
  void RewindRepeat();
  // One step back now, whenever the last one was (a host that paces the steps itself).
  void RewindStep();
  bool Rewinding() const { return rewinding_; }
  // Goes back `ms` of the handheld's time at once (scripts); the part below a tick is dropped.
  bool RewindBy(int64_t ms);

  // The handheld's run marks as play made them (not those a restore replays), in session time.
  const std::vector<RunEvent>& RunEvents() const { return runEvents_; }
  // The race's ghost (null without one), and the picture it shows at the player's run time:
  // its start until the player starts a game, then as far into its run as the player is.
  const GhostFilm* Ghost() const { return ghost_.get(); }
  const device::DisplayImage& GhostPicture() const;
  uint64_t GhostSerial() const { return ghostSerial_; }
  // Handheld ticks since the start of the run the player's handheld stands in, -1 before one.
  int64_t RunTick() const;
  // What has assisted the run under way so far (all zero: played by hand).
  RunAssists Assists() const { return AssistsNow(); }

  // The note shown over the picture for two seconds (empty: none), and the host's own ones.
  const std::string& Note() const { return note_; }
  uint64_t NoteSerial() const { return noteSerial_; }
  void ShowNote(const std::string& text);
  // The host's hints, shown as notes when no other note shows: `atStart` once, `atHome` each
  // time the handheld's home screen comes to the front (its Exit leads there, and the program
  // runs on).
  void SetHints(std::string atStart, std::string atHome);
  bool HomeScreenInFront() const;

  // The picture stream. Before the wake's replay is done, the stored picture.
  const device::DisplayImage& Picture() const { return picture_; }
  uint64_t PictureSerial() const { return pictureSerial_; }
  // With `everyPicture`: the pictures since the last call, each with its session time.
  std::vector<SessionPicture> TakePictures();
  // Every picture kept from now on (a video being recorded), or no longer.
  void SetEveryPicture(bool on);
  // The tone stream, in session time: every tone since the start, a tone of a stretch a restore
  // threw away cut where it was left, a tone sounding at the restored instant going on.
  size_t ToneCount() const { return tonesForgotten_ + tones_.size(); }
  std::vector<device::Tone> TonesSince(size_t from) const;
  // Counts the restores; tones already played after one are to be silenced.
  uint64_t Cuts() const { return cuts_; }

  // Whether the wake took the handheld's memory from the stored session instead of replaying.
  bool WokeFromStoredState() const {
    return handheld_ != nullptr && handheld_->WokeFromStoredState();
  }
  // The hash of the handheld's state now (Device::StateHash), for a desync check.
  uint64_t StateHash() const { return IsOn() ? handheld_->Device().StateHash() : 0; }

  // Session time: the handheld's time as the player lived it, never going back.
  int64_t NowMs() const;
  int64_t NowTick() const { return NowMs() / device::kTickMs; }
  device::DeviceType Type() const { return setup_.type; }
  const std::string& DataDir() const { return setup_.dataDir; }
  // True until the replay's last input has been posted and its tick passed.
  bool Replaying() const;

  // The picture for a screenshot and the session tick it belongs to, marked in the recording
  // so that a headless replay writes the same picture under `name`.
  device::DisplayImage ShotPicture(int64_t* tick);
  void RecordShot(int64_t tick, const std::string& name);

  // Stores the session (the handheld sleeps), powers off and finishes the recording. False
  // with one line in *error when something the player keeps could not be written.
  bool Finish(std::string* error);

  // For tests.
  device::Device& Device() { return handheld_->Device(); }
  const std::string& RecordedText() const { return writer_.Text(); }
  std::string StoreFailure() const { return storeFailed_; }

 private:
  int64_t DeviceNowTick() const { return handheld_->Device().NowTick(); }
  // Device ticks minus session ticks: 0 afresh, moved by a wake, a load and a rewind.
  int64_t Offset() const { return offsetTicks_; }
  int64_t LatestTick() const;
  void RunDevice(int64_t deviceTick);
  void TakeOutput();
  void ForgetPlayedTones();
  // After the device was replaced at session time `sessionMs`: its picture shown, the old one's
  // tones cut there, the new one's sounding at its instant going on (`continueTones`).
  void FollowRestore(int64_t sessionMs, bool continueTones);
  // Puts the handheld of `log` in place and then runs `after`: at once, or `inSlices` once its
  // replay's last slice is done (an interactive host's load: Advance replays between events).
  // A rewind let go that replays comes this way too, `word` "rewinding" and the ticks it went
  // back from and to given.
  bool Restore(SessionLog log, std::string* note, std::function<void()> after = nullptr,
               bool inSlices = false, const char* word = "loading", int64_t rewoundFrom = -1,
               int64_t rewoundTo = -1);
  // The device was replaced at session tick `sessionTick`: by a load, or by a rewind from device
  // tick `rewoundFrom` to `rewoundTo` (recorded as such).
  void TookOver(int64_t sessionTick, int64_t rewoundFrom, int64_t rewoundTo);
  void StepRewind();
  // Runs the handheld through the tick of input posted ahead of it.
  void RunThroughInput();
  // Appends what is new to the file, or writes it whole: when asked, after a load or a rewind,
  // and when the appended records pass their bound.
  // A whole write goes on the writer's thread unless `wait`; what it did is taken in by
  // Written, at the next keep.
  bool Store(std::string* error, bool whole = false, bool wait = false);
  // The whole write under way, once it is done (waited for with `wait`): the file it left is
  // the one appended to from then on. False with the reason when it failed.
  bool Written(bool wait, std::string* error);
  // The stored file lags the handheld: input came, or time ran while something ran in it.
  bool Unkept() const;
  // With `wait`, anything written is written when it returns.
  void Keep(bool wait = false);
  void KeepFailed(const std::string& error);
  void WriteRecording();
  void SetPicture(const device::DisplayImage& image, int64_t deviceTick);
  const ReplayWatch& RememberWatch(int64_t tick);
  // The host time from now on maps to session time from the handheld's now.
  void Rebase();
  void SaySpeed();
  void MarkInput(int64_t sessionTick, const device::InputEvent& event);
  void TakeRunMarks();
  void RunMarked(const RunEvent& event);
  void FollowGhost(bool live);
  // The device tick at which the ghost shows its next picture (or its run ends), -1 when none is
  // to come: the ghost runs by the clock, whether or not the player's handheld has anything due.
  int64_t GhostDueTick() const;
  // The contract's side (frontend.cpp).
  bool RunCommand(const HostEvent& event, bool releases, RoundAnswer* answer);
  int64_t RewindLetGoMs() const;
  void SayLine(const std::string& text);

  SessionSetup setup_;
  std::unique_ptr<Handheld> handheld_;
  int64_t offsetTicks_ = 0;
  int64_t lastTick_ = 0;    // device tick of the last input posted, never going back
  int64_t savedTick_ = -1;  // device tick of the last save: the player's next input goes after it
  int64_t hostMs_ = 0;      // the last host time seen
  int64_t hostBaseMs_ = 0;  // host time at which session time `runBaseMs_` was
  int64_t runBaseMs_ = 0;
  bool held_ = false;
  bool waitingForKey_ = false;
  bool stepping_ = false;
  int32_t speed_ = kRealSpeed;
  bool fastForward_ = false;
  std::deque<InputMark> inputs_;
  uint64_t inputSerial_ = 0;

  // Pictures and tones.
  device::DisplayImage picture_;
  uint64_t pictureSerial_ = 0;
  uint64_t seenChanges_ = ~uint64_t(0);
  std::vector<SessionPicture> newPictures_;
  struct Remembered {
    int64_t tick;  // the device's
    device::DisplayImage image;
  };
  std::deque<Remembered> remembered_;
  ReplayWatch watch_;
  std::deque<device::Tone> tones_;
  size_t tonesForgotten_ = 0;  // an interactive host's, once played: the earliest let go
  size_t deviceTones_ = 0;     // of the current device's log
  uint64_t cuts_ = 0;
  int64_t cutMs_ = 0;  // the session time of the latest restore

  // What a frontend was last given, and a terminal's held keys without releases.
  struct Delivered {
    bool attached = false;  // a frontend takes the lines, not standard error
    uint64_t picture = ~uint64_t(0);
    uint64_t ghost = ~uint64_t(0);
    uint64_t note = ~uint64_t(0);
    uint64_t cuts = 0;
    size_t tones = 0;
    int32_t sound = -1;
  } delivered_;
  std::vector<std::string> lines_;
  int64_t rewindSeenMs_ = -1;  // the rewind key's last press or repeat
  bool rewindRepeating_ = false;
  int64_t fastSeenMs_ = -1;  // the fast-forward key's last press or repeat

  // Slots and rewind.
  int32_t slot_ = 1;
  std::map<std::string, SessionLog> memorySlots_;
  bool rewinding_ = false;
  int64_t rewindFrom_ = 0;
  int64_t rewindTarget_ = 0;
  int64_t nextRewindMs_ = -1;
  bool rewindByTime_ = true;

  // Runs and the race.
  size_t deviceMarks_ = 0;  // of the current device's marks, those taken
  std::vector<RunEvent> runEvents_;
  std::unique_ptr<GhostFilm> ghost_;
  size_t ghostFrame_ = 0;
  uint64_t ghostSerial_ = 0;
  int64_t ghostSeenTick_ = -1;  // the run tick the ghost was last shown at in play
  std::unique_ptr<RunKeeper> keeper_;
  // What assisted the run under way, counted since its start was seen in play (or since power-on).
  RunAssists assists_;
  int64_t runStartHostMs_ = -1;  // host time when the run's start was seen; -1: not seen
  int64_t runStartMs_ = 0;       // session time of that start
  RunAssists AssistsNow() const;
  void OfferGold(const RunEvent& event, std::string* note);
  RunRecord FinishedRun(const RunEvent& event) const;
  int64_t runsRetryMs_ = 0;  // host time at which a run that could not be written is tried again
  void RetryRuns();

  // Notes.
  std::string note_;
  uint64_t noteSerial_ = 0;
  int64_t noteUntilMs_ = -1;
  // What the session says of itself (a keep that failed) waits for the note showing, which the
  // player's own action gave, to have its two seconds.
  std::deque<std::string> queuedNotes_;
  void ShowNoteAfter(const std::string& text);
  void EndNote();
  std::string startHint_;
  std::string homeHint_;
  bool homeHinted_ = false;
  void ShowHints();

  // Keeping.
  SessionLog woken_;
  SessionDecodeNotes wokenNotes_;
  // A wake replayed a slice at a time (interactive hosts): input given meanwhile waits.
  bool waking_ = false;
  int64_t wakeStartMs_ = 0;
  int64_t wakeTick_ = 0;
  int wakePercent_ = -1;
  std::string wakeWord_;              // "waking", "loading" (a load's replay) or "rewinding"
  std::function<void()> onRestored_;  // what a load or a rewind does once its replay is done
  std::vector<device::InputEvent> wokenInputs_;
  void ContinueWake();
  bool Woke(int64_t hostMs);
  bool PowerOnAfresh(int64_t hostMs, std::string* error);
  bool Started(int64_t hostMs);
  bool wake_ = false;
  std::string wokenNote_;         // the stored session was made by another game or platform
  bool store_ = false;            // the session file is kept
  bool storeAtQuitOnly_ = false;  // --fresh: the old one stays until the quit stores this one
  int64_t keptAtMs_ = 0;
  std::string storeFailed_;  // the last store's failure, retried at the next keep
  // What a session file holds: the handheld's log version and tick it was kept at, and for
  // appending to it the handheld's generation, how much of its log, and the picture.
  struct KeptFile {
    uint64_t version = ~uint64_t(0);
    int64_t tick = -1;
    uint64_t generation = ~uint64_t(0);
    size_t inputs = 0;
    size_t inputBytes = 0;
    device::DisplayImage picture;
  };
  // The file as last written, and for appending to it the checksum of all its bytes and how
  // many are appended records.
  KeptFile kept_;
  durable::Appender appender_;
  uint32_t keptCrc_ = 0;
  uint64_t baseBytes_ = 0;
  uint64_t tailBytes_ = 0;
  // The whole write under way and what the file will hold once it is done; appended to only
  // when it holds the whole history so far.
  SessionFileWriter fileWriter_;
  KeptFile writing_;
  bool writingAppendable_ = false;
  int lockFd_ = -1;
  bool lockedOut_ = false;  // another program keeps this session: nothing here is written
  bool SlotsInMemory() const { return setup_.dataDir.empty() || lockedOut_; }

  // Recording and replay.
  ScriptWriter writer_;
  int recordFd_ = -1;
  size_t recordWritten_ = 0;
  bool recordFailed_ = false;
  int64_t replayLastTick_ = -1;
};
