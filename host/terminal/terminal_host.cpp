// The terminal host: the LCD in braille or block cells, keys and the mouse wheel as the handheld's
// input, the real clock, and the terminal given back as it was however the program ends.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "host/audio/audio_output.h"
#include "host/audio/first_picture.h"
#include "host/common/note_place.h"
#include "host/config/host_config.h"
#include "host/host_main.h"
#include "host/media/input_strip.h"
#include "host/session/frontend.h"
#include "host/session/session.h"
#include "host/session/session_options.h"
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

// A race's ghost: grey dots on the LCD's pale, so the player's own screen stays first; two
// columns between the screens.
constexpr const char* kGhostColours = "\x1b[38;5;244;48;5;187m";
constexpr int32_t kGhostGap = 2;

CellStyle StyleOf(const HostOptions& options) {
  return options.cells == "blocks" ? CellStyle::Blocks : CellStyle::Braille;
}

class TerminalHost : public Frontend {
 public:
  TerminalHost(const HostOptions& options, TerminalSession* terminal, Session* session,
               AudioOutput* audio, HostConfig* config)
      : terminal_(terminal),
        session_(session),
        audio_(audio),
        config_(config),
        volume_(StartingVolume(options, config->settings)),
        mute_(options.mute),
        renderer_(StyleOf(options), device::DisplaySizeOf(session->Type()).width,
                  device::DisplaySizeOf(session->Type()).height),
        ghost_(StyleOf(options),
               device::DisplaySizeOf(session->Ghost() ? session->Ghost()->type : session->Type())
                   .width,
               device::DisplaySizeOf(session->Ghost() ? session->Ghost()->type : session->Type())
                   .height) {
    ghost_.SetColours(kGhostColours);
  }

  // Runs until the player or a signal asks to quit; returns the exit status.
  // Lays the screen out and draws what the session shows before the handheld is on (the
  // picture it slept with).
  void Begin();
  int Run();
  // The lines the session said while the terminal showed the game, for after it is given back.
  std::vector<std::string> TakeLines() { return std::exchange(lines_, {}); }

 private:
  // A round of the session with the keys since the last (when there are any, or `always`).
  void Round(bool always = false);
  void Picture(const device::DisplayImage& image, int64_t ms) override;
  void Ghost(const device::DisplayImage& image) override;
  void Note(const std::string& text) override;
  void Tones(const std::vector<device::Tone>& tones, int64_t nowMs) override;
  void Cut(int64_t fromMs) override;
  void Sound(bool on) override;
  void Inputs(const std::deque<InputMark>& recent, int64_t nowMs) override;
  void Line(const std::string& text) override;

  void Layout();
  void ShowControls();
  // A short line under (or over) the picture for about 2 s, where the terminal has a row to
  // spare; nothing otherwise.
  void DrawNote();
  void Draw();
  void SetFrozen(bool frozen);
  void Suspend();
  bool HandleInput();
  // Carries out what the key does; false when it asks to quit.
  bool HandleKey(const TerminalKey& key);
  void Roll(device::InputKind roll);
  void PostDueRolls();
  int WaitBound() const;
  void SetVolume(int32_t volume);
  // The input display on the second row under the picture, where the terminal has one.
  void DrawInputs();
  int32_t InputRow() const;

  TerminalSession* terminal_;
  Session* session_;
  AudioOutput* audio_;
  HostConfig* config_;
  int32_t volume_;
  bool mute_;
  CellRenderer renderer_;
  CellRenderer ghost_;  // a race's ghost, to the right where the terminal is wide enough
  bool ghostShown_ = false;
  bool ghostNeedSaid_ = false;  // that the terminal is too narrow for it, said once
  device::DisplayImage ghostPicture_;
  bool ghostDirty_ = true;
  int32_t top_ = 0;  // the screens' first row and the player's first column, 0-based
  int32_t left_ = 0;
  int32_t bandRows_ = 0;  // the rows the screens take
  KeyDecoder decoder_;
  HeldRolls rolls_;
  bool fits_ = false;
  bool showingControls_ = false;  // F1: the controls instead of the picture, until a key
  int32_t controlsPage_ = 0;      // of controlsPages_, where the terminal is too short for all
  int32_t controlsPages_ = 1;
  int32_t rows_ = 24;
  int32_t columns_ = 80;
  int32_t noteRow_ = -1;  // 1-based, while a note shows
  bool noteOverPicture_ = false;
  std::string note_;
  bool noteDirty_ = true;
  bool frozen_ = false;
  bool heldInRound_ = false;  // frozen_ as the last round had it
  bool quit_ = false;
  device::DisplayImage picture_;
  bool pictureDirty_ = true;
  bool pictureGiven_ = false;  // the session gave one: the sound may open after it is up
  std::vector<HostEvent> events_;
  std::vector<std::string> lines_;
  int64_t due_ = -1;
  uint64_t presented_ = 0;
  FirstPicture firstPicture_;
  bool showInputs_ = false;
  std::string inputs_;  // the input display's text as the session last gave it
  std::string drawnInputs_;
};

void TerminalHost::Round(bool always) {
  if (!always && events_.empty() && heldInRound_ == frozen_) return;
  HostRound round;
  round.hostMs = SteadyMs();
  round.held = heldInRound_ = frozen_;
  round.releases = decoder_.ReportsReleases();
  round.showInputs = showInputs_;
  round.events = std::exchange(events_, {});
  const RoundAnswer answer = session_->Round(std::move(round), *this);
  due_ = answer.dueMs;
  if (answer.rollsEnd) rolls_.ReleaseAll();
}

void TerminalHost::Picture(const device::DisplayImage& image, int64_t) {
  picture_ = image;
  pictureDirty_ = true;
  pictureGiven_ = true;
}

void TerminalHost::Ghost(const device::DisplayImage& image) {
  ghostPicture_ = image;
  ghostDirty_ = true;
}

void TerminalHost::Note(const std::string& text) {
  note_ = text;
  noteDirty_ = true;
}

void TerminalHost::Tones(const std::vector<device::Tone>& tones, int64_t nowMs) {
  audio_->Play(tones, nowMs);
}

void TerminalHost::Cut(int64_t) {
  // Tones already given to the sound device belong to a handheld that was replaced.
  audio_->Silence();
}

void TerminalHost::Sound(bool on) {
  audio_->SetPaused(!on);
}

void TerminalHost::Inputs(const std::deque<InputMark>& recent, int64_t nowMs) {
  inputs_ = InputStripText(recent, nowMs, device::kTickMs);
}

void TerminalHost::Line(const std::string& text) {
  // Written on the terminal's screen it would garble the picture.
  lines_.push_back(text);
}

void TerminalHost::SetFrozen(bool frozen) {
  if (frozen == frozen_) return;
  frozen_ = frozen;
  rolls_.ReleaseAll();
  Round();
}

int32_t TerminalHost::InputRow() const {
  const int32_t row = top_ + bandRows_ + 2;  // under the note's row
  return row <= rows_ ? row : -1;
}

void TerminalHost::DrawInputs() {
  if (!fits_ || showingControls_ || InputRow() < 0) return;
  const std::string text = showInputs_ ? inputs_ : std::string();
  if (text == drawnInputs_) return;
  drawnInputs_ = text;
  const std::string line = ("inputs: " + text).substr(0, size_t(columns_));
  std::string out = "\x1b[0m\x1b[" + std::to_string(InputRow()) + ";1H\x1b[2K";
  if (showInputs_) out += "\x1b[" + std::to_string(InputRow()) + ";1H" + line;
  if (!terminal_->Write(out)) quit_ = true;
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
  noteRow_ = -1;  // the screen is cleared
  drawnInputs_ = "\n";
  noteDirty_ = true;
  std::string out = "\x1b[0m\x1b[2J";
  // A race's ghost goes to the right of the player's screen where both fit across.
  const int32_t bothColumns = renderer_.Columns() + kGhostGap + ghost_.Columns();
  ghostShown_ =
      fits_ && session_->Ghost() != nullptr && columns >= bothColumns && rows >= ghost_.Rows();
  ghostDirty_ = true;
  bandRows_ = ghostShown_ ? std::max(renderer_.Rows(), ghost_.Rows()) : renderer_.Rows();
  top_ = (rows - bandRows_) / 2;
  left_ = (columns - (ghostShown_ ? bothColumns : renderer_.Columns())) / 2;
  if (fits_) {
    renderer_.SetOrigin(top_, left_);
    if (ghostShown_) ghost_.SetOrigin(top_, left_ + renderer_.Columns() + kGhostGap);
    if (session_->Ghost() != nullptr && !ghostShown_ && !ghostNeedSaid_) {
      ghostNeedSaid_ = true;
      events_.push_back(HostEvent::Noted("the ghost needs " + std::to_string(bothColumns) +
                                         " columns; the race's notes still come"));
    }
  } else {
    // No picture at all rather than a garbled one; the device waits until it can be seen.
    out += "\x1b[1;1HLeapwick needs a terminal of at least " + std::to_string(renderer_.Columns()) +
           " x " + std::to_string(renderer_.Rows()) + " characters;\r\nthis one is " +
           std::to_string(columns) + " x " + std::to_string(rows) +
           ". Enlarge it or choose a smaller font";
    if (session_->Type() == device::DeviceType::Large) out += ", or use --device small";
    out += ".\r\nCtrl-C quits.";
  }
  terminal_->Write(out);
  SetFrozen(!fits_ || showingControls_);
  pictureDirty_ = true;
  if (showingControls_) ShowControls();
}

void TerminalHost::ShowControls() {
  int32_t columns = 80;
  int32_t rows = 24;
  terminal_->Size(&columns, &rows);
  std::vector<std::string> lines = ControlsText(config_->keys, KeyPlace::Terminal);
  if (!decoder_.ReportsReleases()) {
    // Without key releases fast forward is a switch (HostCommand::FastForward's case).
    static const std::string kHeld = "fast forward, 4x while held";
    for (std::string& line : lines) {
      if (line.ends_with(kHeld))
        line.replace(line.size() - kHeld.size(), kHeld.size(),
                     "fast forward, 4x: on and off (no key releases here)");
    }
  }
  // Too many for the rows (66 x 17 for the small handheld): without the blank lines, then in
  // pages with the way through them on the last row, so that every key can be read.
  controlsPages_ = 1;
  if (int32_t(lines.size()) > rows) std::erase(lines, std::string());
  if (int32_t(lines.size()) > rows && rows >= 2) {
    lines.pop_back();  // "Any key goes back to the game": the last row says it for every page
    const int32_t perPage = rows - 1;
    controlsPages_ = (int32_t(lines.size()) + perPage - 1) / perPage;
    controlsPage_ = std::clamp(controlsPage_, 0, controlsPages_ - 1);
    const auto from = lines.begin() + controlsPage_ * perPage;
    std::vector<std::string> page(
        from,
        lines.begin() + std::min<int32_t>(int32_t(lines.size()), (controlsPage_ + 1) * perPage));
    page.resize(size_t(perPage));
    page.push_back("Page " + std::to_string(controlsPage_ + 1) + "/" +
                   std::to_string(controlsPages_) +
                   " - Down: next, Up: back, any other key: the game");
    lines = std::move(page);
  }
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

void TerminalHost::DrawNote() {
  if (!fits_ || showingControls_) return;
  const std::string& text = note_;
  if (!noteDirty_ && !(noteOverPicture_ && !text.empty())) return;
  noteDirty_ = false;
  std::string out = "\x1b[0m";
  if (noteRow_ > 0) {
    if (noteOverPicture_) {
      renderer_.Invalidate();  // the picture's cells under the note come back
      pictureDirty_ = true;
    } else {
      out += "\x1b[" + std::to_string(noteRow_) + ";1H\x1b[2K";
    }
    noteRow_ = -1;
  }
  if (!text.empty()) {
    // Below the picture where there is a row for it, which hides nothing; else over the picture
    // where it hides no play (host/common/note_place.h): over the large display's banner
    // whole, in as many rows as the banner's pixels take, or over the small one's top row.
    noteOverPicture_ = top_ + bandRows_ >= rows_;
    if (!noteOverPicture_) {
      noteRow_ = top_ + bandRows_ + 1;
      const std::string line = (" " + text + " ").substr(0, size_t(columns_));
      out += "\x1b[" + std::to_string(noteRow_) + ";" +
             std::to_string((columns_ - int32_t(line.size())) / 2 + 1) + "H" + line;
    } else {
      const NotePlace where = NotePlaceOn(session_->Type());
      const int32_t cellRows = CellRenderer::CellHeight(renderer_.Style());
      const int32_t rows = std::max<int32_t>(1, (where.rows + cellRows - 1) / cellRows);
      const int32_t first = where.atTop ? top_ + 1 : top_ + renderer_.Rows() - rows + 1;
      noteRow_ = first + (rows - 1) / 2;
      const int32_t width = renderer_.Columns();
      const std::string line = (" " + text + " ").substr(0, size_t(width));
      // Cell columns 2 pixels wide: the banner's width, one more for the cell it begins in.
      const int32_t boxWidth =
          std::min(width, std::max(int32_t(line.size()), (where.width + 1) / 2 + 1));
      const int32_t boxLeft = left_ + (width - boxWidth) / 2 + 1;
      for (int32_t row = first; row < first + rows; ++row) {
        std::string cells(size_t(boxWidth), ' ');
        if (row == noteRow_)
          cells.replace(size_t(boxWidth - int32_t(line.size())) / 2, line.size(), line);
        out += "\x1b[" + std::to_string(row) + ";" + std::to_string(boxLeft) + "H\x1b[7m" + cells +
               "\x1b[0m";
      }
    }
  }
  if (!terminal_->Write(out)) quit_ = true;
}

void TerminalHost::SetVolume(int32_t volume) {
  volume_ = volume;
  config_->settings.volume = volume;  // kept, unlike a --volume of one run
  audio_->SetVolume(volume);
  events_.push_back(HostEvent::Noted(VolumeNote(volume, mute_, audio_->IsOpen())));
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
  // A release (the keyboard protocol's) ends a held arrow or a command that lasts while held,
  // and does nothing else.
  if (key.phase == KeyPhase::Release) {
    if (const KeyAction* bound = LookUpKey(config_->keys, KeyPlace::Terminal, key.name);
        bound != nullptr && bound->type == KeyActionType::Command && RuleOf(bound->command).lasts) {
      events_.push_back(HostEvent::Of(bound->command, Press::Up));
      return true;
    }
    device::InputKind unused;
    rolls_.Key(ArrowOf(key.name), device::InputKind::RollDown, KeyPhase::Release, true, SteadyMs(),
               &unused);
    return true;
  }
  // Ctrl-C is the terminal's own way out: it quits whatever the key file says.
  if (key.name == "Ctrl+C") return false;
  if (showingControls_) {
    // In pages, the arrows and PageUp, PageDown turn them (past the last: back to the game).
    const int32_t arrow = ArrowOf(key.name);
    const bool next = arrow == 'B' || arrow == 'C' || key.name == "PageDown";
    const bool back = arrow == 'A' || arrow == 'D' || key.name == "PageUp";
    if (controlsPages_ > 1 && (back || (next && controlsPage_ + 1 < controlsPages_))) {
      controlsPage_ = std::max(0, controlsPage_ + (next ? 1 : -1));
      ShowControls();
      return true;
    }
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
      if (!fits_) return true;
      if (action.input == device::InputKind::Click ||
          (action.input == device::InputKind::Key && action.character == ' ')) {
        rolls_.Leap(decoder_.ReportsReleases(), SteadyMs());
      }
      events_.push_back(HostEvent::Of(action.input, action.character));
      return true;
    }
    case KeyActionType::Command:
      break;
  }
  if (RuleOf(action.command).session) {
    events_.push_back(
        HostEvent::Of(action.command, key.phase == KeyPhase::Repeat ? Press::Repeat : Press::Down));
    return true;
  }
  switch (action.command) {
    case HostCommand::Quit:
      return false;
    case HostCommand::Suspend:
      Suspend();
      return true;
    case HostCommand::Controls:
      showingControls_ = true;
      controlsPage_ = 0;
      Layout();
      return true;
    case HostCommand::VolumeUp:
    case HostCommand::VolumeDown:
      SetVolume(SteppedVolume(volume_, action.command == HostCommand::VolumeUp));
      return true;
    case HostCommand::Fullscreen:
    case HostCommand::Screenshot:
    case HostCommand::Video:
      return true;  // the window's; a terminal has none of them
    case HostCommand::ShowInputs:
      if (InputRow() < 0) {
        events_.push_back(
            HostEvent::Noted("no row is free for the input display: enlarge the terminal"));
        return true;
      }
      showInputs_ = !showInputs_;
      events_.push_back(
          HostEvent::Noted(showInputs_ ? "the input display is on" : "the input display is off"));
      return true;
    default:
      return true;
  }
}

void TerminalHost::Draw() {
  if (!fits_ || showingControls_) return;
  if (ghostShown_ && ghostDirty_) {
    ghostDirty_ = false;
    const std::string out = ghost_.Render(ghostPicture_);
    if (!out.empty() && !terminal_->Write(out)) {
      quit_ = true;
      return;
    }
  }
  if (!pictureDirty_) return;
  pictureDirty_ = false;
  const std::string out = renderer_.Render(picture_);
  if (out.empty()) return;
  ++presented_;
  if (!terminal_->Write(out)) {
    quit_ = true;  // the terminal is gone
    return;
  }
  // Its notice, if any, waits until the terminal is given back: it would garble the picture.
  if (firstPicture_.Presented(pictureGiven_ ? 1 : 0) && !mute_) audio_->OpenInBackground(false);
  // A note over the picture is drawn again over what changed.
  if (noteOverPicture_ && noteRow_ > 0) noteDirty_ = true;
}

void TerminalHost::Suspend() {
  const bool wasFrozen = frozen_;
  SetFrozen(true);  // the clock stands while the program is stopped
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
    Round();
  }
  return true;
}

void TerminalHost::Roll(device::InputKind roll) {
  events_.push_back(HostEvent::Of(roll));
}

void TerminalHost::PostDueRolls() {
  device::InputKind roll;
  while (rolls_.Due(SteadyMs(), &roll)) {
    if (fits_) Roll(roll);
  }
  Round();
}

int TerminalHost::WaitBound() const {
  int64_t bound = -1;
  const int64_t now = SteadyMs();
  for (const int64_t deadline : {decoder_.Deadline(), rolls_.Deadline(), due_}) {
    if (deadline < 0) continue;
    const int64_t wait = std::max<int64_t>(0, deadline - now);
    bound = bound < 0 ? wait : std::min(bound, wait);
  }
  return int(std::min<int64_t>(bound, 1000000));
}

void TerminalHost::Begin() {
  Layout();
  Round(true);
  Draw();
  DrawNote();
}

int TerminalHost::Run() {
  while (!quit_) {
    Round(true);
    Draw();
    DrawNote();
    DrawInputs();
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {terminal_->WakeFd(), POLLIN, 0}};
    const int ready = poll(fds, 2, WaitBound());
    Round(true);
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
      Round();
    }
    PostDueRolls();
  }
  SayPresented(presented_, *session_);
  const int signal = terminal_->QuitSignal();
  return signal != 0 ? 128 + signal : 0;
}

}  // namespace

int RunTerminalHost(const HostOptions& options, RimHeader* module) {
  InteractivePlay play;
  Session& session = play.session;
  if (!PrepareInteractive(options, HostKind::Terminal, module, &play)) return 2;
  std::string error;
  HostConfig config = LoadHostConfig();
  const HostSettings loaded = config.settings;
  // The sound device opens once the first picture is up (see Draw).
  AudioOutput audio;
#if LEAPWICK_AUDIO
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // the terminal session has handlers of its own
#endif
  audio.SetVolume(StartingVolume(options, config.settings));
  int status = 0;
  bool finished = true;
  std::string finishError;
  std::vector<std::string> lines;
  {
    TerminalSession terminal;
    if (!terminal.Open(STDIN_FILENO, STDOUT_FILENO, &error)) {
      std::fprintf(stderr, "leapwick: %s\n", error.c_str());
      return 2;
    }
    TerminalHost host(options, &terminal, &session, &audio, &config);
    host.Begin();
    if (!session.PowerOn(SteadyMs(), &error)) {
      terminal.Restore();
      std::fprintf(stderr, "leapwick: cannot start the module: %s\n", error.c_str());
      return 1;
    }
    status = host.Run();
    lines = host.TakeLines();
    // The session is stored and the handheld off before the terminal goes back, so nothing
    // draws on the shell's screen; what could not be stored is said after.
    finished = session.Finish(&finishError);
  }
  for (const std::string& line : lines) std::fprintf(stderr, "leapwick: %s\n", line.c_str());
  const std::string notice = audio.FinishOpening();
  if (!notice.empty()) std::fprintf(stderr, "leapwick: %s\n", notice.c_str());
  if (config.settings != loaded && !SaveHostSettings(config.directory, config.settings, &error))
    std::fprintf(stderr, "leapwick: the volume is not kept: %s\n", error.c_str());
  if (!finished) {
    if (!finishError.empty()) std::fprintf(stderr, "leapwick: %s\n", finishError.c_str());
    return 1;
  }
  return status;
}
