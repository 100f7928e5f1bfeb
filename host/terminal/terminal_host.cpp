// The terminal host: the LCD in braille or block cells, keys and the mouse wheel as the handheld's
// input, the real clock, and the terminal given back as it was however the program ends.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/audio/audio_output.h"
#include "host/common/first_picture.h"
#include "host/common/host_config.h"
#include "host/common/host_main.h"
#include "host/session/interactive_session.h"
#include "host/terminal/cell_renderer.h"
#include "host/terminal/held_rolls.h"
#include "host/terminal/key_decoder.h"
#include "host/terminal/terminal_session.h"

#if LEAPWICK_AUDIO
#include <SDL.h>
#endif

namespace {

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr int32_t kSlots = 4;
constexpr int64_t kRewindMs = 1000;
// A held Ctrl-R arrives as the terminal's repeats, 30 a second: a step at most this often, as
// the window steps while Tab is held.
constexpr int64_t kRewindStepEveryMs = 250;

class TerminalHost {
 public:
  TerminalHost(const HostOptions& options, TerminalSession* terminal, InteractiveSession* session,
               AudioOutput* audio, HostConfig* config)
      : terminal_(terminal),
        session_(session),
        audio_(audio),
        config_(config),
        volume_(StartingVolume(options, config->settings)),
        mute_(options.mute),
        renderer_(options.cells == "blocks" ? CellStyle::Blocks : CellStyle::Braille,
                  device::DisplaySizeOf(session->Config().type).width,
                  device::DisplaySizeOf(session->Config().type).height) {}

  // Runs until the player or a signal asks to quit; returns the exit status.
  int Run();

 private:
  void Layout();
  void ShowControls();
  // A short line under (or over) the picture for about 2 s, where the terminal has a row to
  // spare; nothing otherwise.
  void ShowNote(const std::string& text);
  void ClearNoteWhenDue();
  void ShowHints();
  void Draw();
  void PlayNewTones();
  void SetFrozen(bool frozen);
  void Suspend();
  bool HandleInput();
  // Carries out what the key does; false when it asks to quit.
  bool HandleKey(const TerminalKey& key);
  void Roll(device::InputKind roll);
  void PostDueRolls();
  int WaitBound() const;
  void SetVolume(int32_t volume);
  void SessionCommand(HostCommand command);
  void FollowRestore();

  TerminalSession* terminal_;
  InteractiveSession* session_;
  AudioOutput* audio_;
  HostConfig* config_;
  int32_t volume_;
  bool mute_;
  CellRenderer renderer_;
  KeyDecoder decoder_;
  HeldRolls rolls_;
  bool fits_ = false;
  bool showingControls_ = false;  // F1: the controls instead of the picture, until a key
  int32_t rows_ = 24;
  int32_t columns_ = 80;
  int32_t noteRow_ = -1;  // 1-based, while a note shows
  int64_t noteUntilMs_ = -1;
  bool hintShown_ = false;   // "F1: controls", once at the start
  bool homeHinted_ = false;  // how to quit, said since the home screen came to the front
  bool frozen_ = false;
  bool quit_ = false;
  uint64_t drawnChanges_ = ~uint64_t(0);
  size_t tonesPlayed_ = 0;
  uint64_t presented_ = 0;
  FirstPicture firstPicture_;
  uint64_t generation_ = 0;  // of the session's device that is drawn and heard
  int32_t slot_ = 1;
  int64_t lastRewindMs_ = -kRewindStepEveryMs;
};

void TerminalHost::FollowRestore() {
  // A new device after a load or a rewind: its picture is drawn, its replay is not heard.
  if (session_->Generation() == generation_) return;
  generation_ = session_->Generation();
  drawnChanges_ = ~uint64_t(0);
  tonesPlayed_ = session_->Device().ToneCount();
  audio_->Silence();
  if (frozen_) session_->Device().SetFrozen(true);
}

void TerminalHost::SessionCommand(HostCommand command) {
  if (!fits_) return;
  std::string message;
  switch (command) {
    case HostCommand::SaveState:
      session_->SaveSlot(slot_, &message);
      break;
    case HostCommand::LoadState:
      session_->LoadSlot(slot_, &message);
      break;
    case HostCommand::PreviousSlot:
    case HostCommand::NextSlot:
      slot_ = (slot_ - 1 + (command == HostCommand::NextSlot ? 1 : kSlots - 1)) % kSlots + 1;
      message = "slot " + std::to_string(slot_) + " chosen";
      break;
    case HostCommand::Rewind:
      if (SteadyMs() - lastRewindMs_ < kRewindStepEveryMs) return;
      lastRewindMs_ = SteadyMs();
      session_->Rewind(kRewindMs, &message);
      break;
    default:
      return;
  }
  FollowRestore();
  ShowNote(message);
}

void TerminalHost::SetFrozen(bool frozen) {
  if (frozen == frozen_) return;
  frozen_ = frozen;
  rolls_.ReleaseAll();
  session_->Device().SetFrozen(frozen);
  audio_->SetPaused(frozen);
}

void TerminalHost::Layout() {
  int32_t columns = 0;
  int32_t rows = 0;
  if (!terminal_->Size(&columns, &rows)) {
    columns = 80;
    rows = 24;
  }
  fits_ = columns >= renderer_.Columns() && rows >= renderer_.Rows();
  rows_ = rows;
  columns_ = columns;
  noteUntilMs_ = -1;  // the screen is cleared
  std::string out = "\x1b[0m\x1b[2J";
  if (fits_) {
    renderer_.SetOrigin((rows - renderer_.Rows()) / 2, (columns - renderer_.Columns()) / 2);
  } else {
    // No picture at all rather than a garbled one; the device waits until it can be seen.
    out += "\x1b[1;1HLeapwick needs a terminal of at least " + std::to_string(renderer_.Columns()) +
           " x " + std::to_string(renderer_.Rows()) + " characters;\r\nthis one is " +
           std::to_string(columns) + " x " + std::to_string(rows) +
           ". Enlarge it or choose a smaller font";
    if (session_->Config().type == device::DeviceType::Large) out += ", or use --device small";
    out += ".\r\nCtrl-C quits.";
  }
  terminal_->Write(out);
  SetFrozen(!fits_ || showingControls_);
  drawnChanges_ = ~uint64_t(0);
  if (showingControls_) ShowControls();
}

void TerminalHost::ShowControls() {
  int32_t columns = 80;
  int32_t rows = 24;
  terminal_->Size(&columns, &rows);
  const std::vector<std::string> lines = ControlsText(config_->keys, KeyPlace::Terminal);
  size_t width = 0;
  for (const std::string& line : lines) width = std::max(width, line.size());
  const int32_t top = std::max<int32_t>(1, (rows - int32_t(lines.size())) / 2 + 1);
  const int32_t left = std::max<int32_t>(1, (columns - int32_t(width)) / 2 + 1);
  std::string out = "\x1b[0m\x1b[2J";
  for (size_t i = 0; i < lines.size() && top + int32_t(i) <= rows; ++i) {
    out += "\x1b[" + std::to_string(top + int32_t(i)) + ";" + std::to_string(left) + "H";
    out += lines[i].substr(0, size_t(std::max<int32_t>(0, columns - left + 1)));
  }
  terminal_->Write(out);
}

void TerminalHost::ShowNote(const std::string& text) {
  if (!fits_ || showingControls_) return;
  const int32_t top = (rows_ - renderer_.Rows()) / 2;  // the picture's first row, 0-based
  if (top + renderer_.Rows() < rows_) {
    noteRow_ = top + renderer_.Rows() + 1;
  } else if (top > 0) {
    noteRow_ = top;
  } else {
    return;
  }
  const std::string line = text.substr(0, size_t(columns_));
  const int32_t column = (columns_ - int32_t(line.size())) / 2 + 1;
  terminal_->Write("\x1b[0m\x1b[" + std::to_string(noteRow_) + ";1H\x1b[2K\x1b[" +
                   std::to_string(noteRow_) + ";" + std::to_string(column) + "H" + line);
  noteUntilMs_ = SteadyMs() + 2000;
}

void TerminalHost::ShowHints() {
  // Once the picture is up, where to find the keys; and since the handheld's Exit leads to its
  // home screen while the program runs on, how the program ends. A note showing is not cut
  // short: a hint waits for it to go.
  if (!fits_ || showingControls_ || presented_ == 0) return;
  const bool home = session_->Device().AtRest().front == 0;  // the home screen in front
  if (!home) homeHinted_ = false;
  if (noteUntilMs_ >= 0) return;
  if (!hintShown_) {
    hintShown_ = true;
    ShowNote("F1: controls, Ctrl+Q: quit");
  } else if (home && !homeHinted_) {
    homeHinted_ = true;
    ShowNote("The home screen: Ctrl+Q quits Leapwick");
  }
}

void TerminalHost::ClearNoteWhenDue() {
  if (noteUntilMs_ < 0 || SteadyMs() < noteUntilMs_) return;
  terminal_->Write("\x1b[" + std::to_string(noteRow_) + ";1H\x1b[2K");
  noteUntilMs_ = -1;
}

void TerminalHost::SetVolume(int32_t volume) {
  volume_ = volume;
  config_->settings.volume = volume;  // kept, unlike a --volume of one run
  audio_->SetVolume(volume);
  ShowNote("volume " + std::to_string(volume) + " %");
}

// The arrow a key's name ends in ('A' up, 'B' down, 'C' right, 'D' left), whatever its
// modifiers; 0 for the other keys.
int32_t ArrowOf(const std::string& name) {
  const size_t plus = name.rfind('+');
  const std::string base = plus == std::string::npos ? name : name.substr(plus + 1);
  if (base == "Up") return 'A';
  if (base == "Down") return 'B';
  if (base == "Right") return 'C';
  if (base == "Left") return 'D';
  return 0;
}

bool TerminalHost::HandleKey(const TerminalKey& key) {
  if (key.name == kFocusLost) {
    rolls_.ReleaseAll();
    return true;
  }
  // A release (the keyboard protocol's) ends a held arrow and does nothing else.
  if (key.phase == KeyPhase::Release) {
    device::InputKind unused;
    rolls_.Key(ArrowOf(key.name), device::InputKind::RollDown, KeyPhase::Release, true, SteadyMs(),
               &unused);
    return true;
  }
  // Ctrl-C is the terminal's own way out: it quits whatever the key file says.
  if (key.name == "Ctrl+C") return false;
  if (showingControls_) {
    // The key that ends the controls does nothing else.
    showingControls_ = false;
    Layout();
    return true;
  }
  KeyAction action;
  if (const KeyAction* bound = LookUpKey(config_->keys, KeyPlace::Terminal, key.name)) {
    action = *bound;
  } else if (key.name.size() == 1) {
    action = KeyAction::Input(device::InputKind::Key, static_cast<unsigned char>(key.name[0]));
  } else if (key.name == "Space") {
    action = KeyAction::Input(device::InputKind::Key, ' ');
  }
  switch (action.type) {
    case KeyActionType::None:
      return true;
    case KeyActionType::Input: {
      const bool roll =
          action.input == device::InputKind::RollDown || action.input == device::InputKind::RollUp;
      const int32_t arrow = roll ? ArrowOf(key.name) : 0;
      if (arrow != 0) {
        // An arrow that rolls can be held: HeldRolls says when it rolls.
        device::InputKind now;
        if (fits_ && rolls_.Key(arrow, action.input, key.phase, decoder_.ReportsReleases(),
                                SteadyMs(), &now))
          Roll(now);
        return true;
      }
      device::InputEvent event;
      event.kind = action.input;
      event.character = action.character;
      if (!fits_) return true;
      if (action.input == device::InputKind::Click ||
          (action.input == device::InputKind::Key && action.character == ' ')) {
        rolls_.Leap(decoder_.ReportsReleases(), SteadyMs());
      }
      session_->Post(event);
      return true;
    }
    case KeyActionType::Command:
      break;
  }
  switch (action.command) {
    case HostCommand::Quit:
      return false;
    case HostCommand::Suspend:
      Suspend();
      return true;
    case HostCommand::Controls:
      showingControls_ = true;
      Layout();
      return true;
    case HostCommand::VolumeUp:
    case HostCommand::VolumeDown:
      SetVolume(SteppedVolume(volume_, action.command == HostCommand::VolumeUp));
      return true;
    case HostCommand::Fullscreen:
    case HostCommand::Screenshot:
      return true;  // the window's; a terminal has neither
    case HostCommand::SaveState:
    case HostCommand::LoadState:
    case HostCommand::PreviousSlot:
    case HostCommand::NextSlot:
    case HostCommand::Rewind:
      SessionCommand(action.command);
      return true;
  }
  return true;
}

void TerminalHost::Draw() {
  FollowRestore();
  if (!fits_ || showingControls_) return;
  const uint64_t changes = session_->Device().DisplayChanges();
  if (changes == drawnChanges_) return;
  drawnChanges_ = changes;
  const std::string out = renderer_.Render(session_->Device().ReadDisplay());
  if (out.empty()) return;
  ++presented_;
  if (!terminal_->Write(out)) {
    quit_ = true;  // the terminal is gone
    return;
  }
  // Its notice, if any, waits until the terminal is given back: it would garble the picture.
  if (firstPicture_.Presented(changes) && !mute_) audio_->OpenInBackground(false);
}

void TerminalHost::PlayNewTones() {
  const size_t count = session_->Device().ToneCount();
  if (count == tonesPlayed_) return;
  audio_->Play(session_->Device().TonesSince(tonesPlayed_), session_->Device().NowMs());
  tonesPlayed_ = count;
}

void TerminalHost::Suspend() {
  const bool wasFrozen = frozen_;
  SetFrozen(true);
  terminal_->Suspend();
  Layout();
  if (!wasFrozen && fits_) SetFrozen(false);
}

bool TerminalHost::HandleInput() {
  char buffer[256];
  const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
  // End of input or an error other than an interruption: the terminal has gone away.
  if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return false;
  std::vector<TerminalKey> keys;
  if (n > 0) decoder_.Feed(buffer, size_t(n), SteadyMs(), &keys);
  for (const TerminalKey& key : keys) {
    if (!HandleKey(key)) return false;
  }
  return true;
}

void TerminalHost::Roll(device::InputKind roll) {
  device::InputEvent event;
  event.kind = roll;
  session_->Post(event);
}

void TerminalHost::PostDueRolls() {
  device::InputKind roll;
  while (rolls_.Due(SteadyMs(), &roll)) {
    if (fits_) Roll(roll);
  }
}

int TerminalHost::WaitBound() const {
  int64_t bound = -1;
  const int64_t now = SteadyMs();
  // The session is kept at most every 50 ms, however near its deadline.
  const int64_t keep = session_->KeepDeadlineMs();
  for (const int64_t deadline : {decoder_.Deadline(), rolls_.Deadline(), noteUntilMs_,
                                 keep < 0 ? keep : std::max(keep, now + 50)}) {
    if (deadline < 0) continue;
    const int64_t wait = std::max<int64_t>(0, deadline - now);
    bound = bound < 0 ? wait : std::min(bound, wait);
  }
  return int(std::min<int64_t>(bound, 1000000));
}

int TerminalHost::Run() {
  generation_ = session_->Generation();
  tonesPlayed_ = session_->Device().ToneCount();
  session_->SetChangeListener([this] { terminal_->Wake(); });
  Layout();
  while (!quit_) {
    Draw();
    ShowHints();
    PlayNewTones();
    session_->Keep();
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {terminal_->WakeFd(), POLLIN, 0}};
    const int ready = poll(fds, 2, WaitBound());
    const uint32_t events = terminal_->TakeEvents();
    if ((events & TerminalSession::kQuit) != 0) break;
    if ((events & TerminalSession::kSuspend) != 0) Suspend();
    if ((events & TerminalSession::kResumed) != 0) terminal_->Retake();
    if ((events & (TerminalSession::kResized | TerminalSession::kResumed)) != 0) Layout();
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !HandleInput()) break;
    std::vector<TerminalKey> keys;
    decoder_.Flush(SteadyMs(), &keys);
    for (const TerminalKey& key : keys) {
      if (!HandleKey(key)) quit_ = true;
    }
    PostDueRolls();
    ClearNoteWhenDue();
  }
  session_->SetChangeListener(nullptr);
  // For measurements (tools/measure_cpu.sh): how often the picture was redrawn.
  if (std::getenv("LEAPWICK_STATS") != nullptr) {
    std::fprintf(stderr, "leapwick: %llu frames presented in %lld ms\n",
                 static_cast<unsigned long long>(presented_),
                 static_cast<long long>(session_->Device().NowMs()));
  }
  const int signal = terminal_->QuitSignal();
  return signal != 0 ? 128 + signal : 0;
}

}  // namespace

int RunTerminalHost(const HostOptions& options, RimHeader* module) {
  InteractiveSession session;
  std::string error;
  if (!session.Prepare(options, HostKind::Terminal, &error)) {
    std::fprintf(stderr, "leapwick: %s\n", error.c_str());
    return 2;
  }
  HostConfig config = LoadHostConfig();
  const HostSettings loaded = config.settings;
  // The sound device opens once the first picture is up (see Draw).
  AudioOutput audio;
#if LEAPWICK_AUDIO
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // the terminal session has handlers of its own
#endif
  audio.SetVolume(StartingVolume(options, config.settings));
  int status = 0;
  {
    TerminalSession terminal;
    if (!terminal.Open(STDIN_FILENO, STDOUT_FILENO, &error)) {
      std::fprintf(stderr, "leapwick: %s\n", error.c_str());
      return 2;
    }
    session.PowerOn(module);
    TerminalHost host(options, &terminal, &session, &audio, &config);
    status = host.Run();
    // Off before the terminal goes back, so nothing draws on the shell's screen; the session is
    // stored first.
    session.PowerOff();
  }
  const std::string notice = audio.FinishOpening();
  if (!notice.empty()) std::fprintf(stderr, "leapwick: %s\n", notice.c_str());
  if (config.settings != loaded && !SaveHostSettings(config.directory, config.settings, &error))
    std::fprintf(stderr, "leapwick: the volume is not kept: %s\n", error.c_str());
  if (!session.Finish(&error)) {
    if (!error.empty()) std::fprintf(stderr, "leapwick: %s\n", error.c_str());
    return 1;
  }
  return status;
}
