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
#include "host/audio/first_picture.h"
#include "host/common/note_place.h"
#include "host/config/host_config.h"
#include "host/host_main.h"
#include "host/media/input_strip.h"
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

// A held Ctrl-R arrives as the terminal's repeats, 30 a second: a step at most this often, as
// the window steps while Tab is held.
// A terminal that tells no key's release repeats a held key after about half a second, then
// every few tens of milliseconds: a rewind key unseen for longer than that was let go.
constexpr int64_t kRewindFirstRepeatMs = 650;
constexpr int64_t kRewindRepeatGapMs = 200;

// A race's ghost: grey dots on the LCD's pale, so the player's own screen stays first; two
// columns between the screens.
constexpr const char* kGhostColours = "\x1b[38;5;244;48;5;187m";
constexpr int32_t kGhostGap = 2;

CellStyle StyleOf(const HostOptions& options) {
  return options.cells == "blocks" ? CellStyle::Blocks : CellStyle::Braille;
}

class TerminalHost {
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

 private:
  void Layout();
  void ShowControls();
  // A short line under (or over) the picture for about 2 s, where the terminal has a row to
  // spare; nothing otherwise.
  void DrawNote();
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
  void SessionCommand(HostCommand command, bool down);
  void EndRewindWhenLetGo();
  // The input display on the second row under the picture, where the terminal has one.
  void DrawInputs();
  int32_t InputRow() const;
  void UpdateSound();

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
  uint64_t drawnGhost_ = ~uint64_t(0);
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
  uint64_t drawnNote_ = 0;
  bool frozen_ = false;
  bool quit_ = false;
  uint64_t drawnPicture_ = ~uint64_t(0);
  size_t tonesPlayed_ = 0;
  uint64_t cutsHeard_ = 0;
  int64_t due_ = -1;
  uint64_t presented_ = 0;
  FirstPicture firstPicture_;
  int64_t rewindSeenMs_ = -1;  // the rewind key's last press or repeat
  bool rewindRepeating_ = false;
  int64_t fastSeenMs_ = -1;  // the fast-forward key's last press or repeat, without releases
  bool showInputs_ = false;
  std::string drawnInputs_;
  // When a rewind held without releases counts as let go.
  int64_t RewindEndMs() const {
    return rewindSeenMs_ + (rewindRepeating_ ? kRewindRepeatGapMs : kRewindFirstRepeatMs);
  }
};

void TerminalHost::SessionCommand(HostCommand command, bool down) {
  if (!fits_) return;
  switch (command) {
    case HostCommand::SaveState:
      if (down) session_->Save();
      return;
    case HostCommand::LoadState:
      if (down && session_->Load()) rolls_.ReleaseAll();
      return;
    case HostCommand::PreviousSlot:
    case HostCommand::NextSlot:
      if (down) session_->ChooseSlot(command == HostCommand::NextSlot ? 1 : -1);
      return;
    case HostCommand::Rewind:
      if (!down) {
        rewindSeenMs_ = -1;
        session_->SetRewinding(false);
        return;
      }
      rolls_.ReleaseAll();
      if (session_->Rewinding() && !decoder_.ReportsReleases()) {
        // A repeat of the held key: the next step, a quarter second after the last.
        rewindRepeating_ = true;
        rewindSeenMs_ = SteadyMs();
        session_->RewindRepeat();
        return;
      }
      rewindRepeating_ = false;
      rewindSeenMs_ = SteadyMs();
      session_->SetRewinding(true, decoder_.ReportsReleases());
      return;
    case HostCommand::FastForward:
      if (decoder_.ReportsReleases()) {
        session_->SetFastForward(down);
      } else if (down) {
        // Without releases a held key is its repeats: a press after a pause turns it on or off.
        const int64_t now = SteadyMs();
        if (fastSeenMs_ < 0 || now - fastSeenMs_ > kRewindFirstRepeatMs) {
          session_->SetFastForward(session_->Speed() != Session::kFastSpeed);
          // Not "while held": this terminal tells no release, so the key turns it on and off.
          if (session_->Speed() == Session::kFastSpeed)
            session_->ShowNote("fast forward: 4x, on until the key again");
        }
        fastSeenMs_ = now;
      }
      return UpdateSound();
    case HostCommand::FrameAdvance:
      if (down) session_->SetFrameAdvance(!session_->FrameAdvancing());
      return UpdateSound();
    case HostCommand::NextFrame:
      if (down) session_->StepFrame();
      return UpdateSound();
    case HostCommand::Slower:
      if (down) session_->CycleSlower();
      return UpdateSound();
    default:
      return;
  }
}

void TerminalHost::EndRewindWhenLetGo() {
  // With key releases reported the release ends it; otherwise the repeats stopping do.
  if (!session_->Rewinding() || decoder_.ReportsReleases()) return;
  if (SteadyMs() >= RewindEndMs()) SessionCommand(HostCommand::Rewind, false);
}

void TerminalHost::SetFrozen(bool frozen) {
  if (frozen == frozen_) return;
  frozen_ = frozen;
  rolls_.ReleaseAll();
  session_->SetHeld(frozen);
  UpdateSound();
}

void TerminalHost::UpdateSound() {
  // Slow, fast or stepped play is silent.
  audio_->SetPaused(frozen_ || !session_->RealTime());
}

int32_t TerminalHost::InputRow() const {
  const int32_t row = top_ + bandRows_ + 2;  // under the note's row
  return row <= rows_ ? row : -1;
}

void TerminalHost::DrawInputs() {
  if (!fits_ || showingControls_ || InputRow() < 0) return;
  const std::string text =
      showInputs_ ? InputStripText(session_->RecentInputs(), session_->NowMs(), device::kTickMs)
                  : std::string();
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
  drawnNote_ = ~uint64_t(0);
  std::string out = "\x1b[0m\x1b[2J";
  // A race's ghost goes to the right of the player's screen where both fit across.
  const int32_t bothColumns = renderer_.Columns() + kGhostGap + ghost_.Columns();
  ghostShown_ =
      fits_ && session_->Ghost() != nullptr && columns >= bothColumns && rows >= ghost_.Rows();
  drawnGhost_ = ~uint64_t(0);
  bandRows_ = ghostShown_ ? std::max(renderer_.Rows(), ghost_.Rows()) : renderer_.Rows();
  top_ = (rows - bandRows_) / 2;
  left_ = (columns - (ghostShown_ ? bothColumns : renderer_.Columns())) / 2;
  if (fits_) {
    renderer_.SetOrigin(top_, left_);
    if (ghostShown_) ghost_.SetOrigin(top_, left_ + renderer_.Columns() + kGhostGap);
    if (session_->Ghost() != nullptr && !ghostShown_ && !ghostNeedSaid_) {
      ghostNeedSaid_ = true;
      session_->ShowNote("the ghost needs " + std::to_string(bothColumns) +
                         " columns; the race's notes still come");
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
  drawnPicture_ = ~uint64_t(0);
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
  const std::string& text = session_->Note();
  if (session_->NoteSerial() == drawnNote_ && !(noteOverPicture_ && !text.empty())) return;
  drawnNote_ = session_->NoteSerial();
  std::string out = "\x1b[0m";
  if (noteRow_ > 0) {
    if (noteOverPicture_) {
      renderer_.Invalidate();  // the picture's cells under the note come back
      drawnPicture_ = ~uint64_t(0);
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
  session_->ShowNote(VolumeNote(volume, mute_, audio_->IsOpen()));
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
    if (const KeyAction* bound = LookUpKey(config_->keys, KeyPlace::Terminal, key.name);
        bound != nullptr && bound->type == KeyActionType::Command &&
        (bound->command == HostCommand::Rewind || bound->command == HostCommand::FastForward)) {
      SessionCommand(bound->command, false);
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
        session_->ShowNote("no row is free for the input display: enlarge the terminal");
        return true;
      }
      showInputs_ = !showInputs_;
      session_->ShowNote(showInputs_ ? "the input display is on" : "the input display is off");
      return true;
    case HostCommand::SaveState:
    case HostCommand::LoadState:
    case HostCommand::PreviousSlot:
    case HostCommand::NextSlot:
    case HostCommand::Rewind:
    case HostCommand::FastForward:
    case HostCommand::NextFrame:
      SessionCommand(action.command, true);
      return true;
    case HostCommand::FrameAdvance:
    case HostCommand::Slower:
      // A toggle: a held key's repeats would turn it back and forth.
      if (key.phase != KeyPhase::Repeat) SessionCommand(action.command, true);
      return true;
  }
  return true;
}

void TerminalHost::Draw() {
  if (!fits_ || showingControls_) return;
  if (ghostShown_ && session_->GhostSerial() != drawnGhost_) {
    drawnGhost_ = session_->GhostSerial();
    const std::string out = ghost_.Render(session_->GhostPicture());
    if (!out.empty() && !terminal_->Write(out)) {
      quit_ = true;
      return;
    }
  }
  const uint64_t picture = session_->PictureSerial();
  if (picture == drawnPicture_) return;
  drawnPicture_ = picture;
  const std::string out = renderer_.Render(session_->Picture());
  if (out.empty()) return;
  ++presented_;
  if (!terminal_->Write(out)) {
    quit_ = true;  // the terminal is gone
    return;
  }
  // Its notice, if any, waits until the terminal is given back: it would garble the picture.
  if (firstPicture_.Presented(picture) && !mute_) audio_->OpenInBackground(false);
  // A note over the picture is drawn again over what changed.
  if (noteOverPicture_ && noteRow_ > 0) drawnNote_ = ~uint64_t(0);
}

void TerminalHost::PlayNewTones() {
  if (session_->Cuts() != cutsHeard_) {
    // Tones already given to the sound device belong to a handheld that was replaced.
    cutsHeard_ = session_->Cuts();
    audio_->Silence();
  }
  const size_t count = session_->ToneCount();
  if (count == tonesPlayed_) return;
  audio_->Play(session_->TonesSince(tonesPlayed_), session_->NowMs());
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
  const int64_t rewindEnd =
      session_->Rewinding() && !decoder_.ReportsReleases() ? RewindEndMs() : -1;
  int64_t inputsChange = -1;
  if (showInputs_ && !session_->Standing()) {
    // The display ages on session time, which the speed maps to host time.
    const int64_t seen = session_->NowMs();
    const int64_t next = NextInputStripChange(session_->RecentInputs(), seen);
    if (next >= 0) inputsChange = now + (next - seen) * Session::kRealSpeed / session_->Speed();
  }
  for (const int64_t deadline :
       {decoder_.Deadline(), rolls_.Deadline(), due_, rewindEnd, inputsChange}) {
    if (deadline < 0) continue;
    const int64_t wait = std::max<int64_t>(0, deadline - now);
    bound = bound < 0 ? wait : std::min(bound, wait);
  }
  return int(std::min<int64_t>(bound, 1000000));
}

void TerminalHost::Begin() {
  Layout();
  Draw();
  DrawNote();
}

int TerminalHost::Run() {
  cutsHeard_ = session_->Cuts();
  tonesPlayed_ = session_->ToneCount();
  while (!quit_) {
    due_ = session_->Advance(SteadyMs());
    Draw();
    DrawNote();
    DrawInputs();
    PlayNewTones();
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {terminal_->WakeFd(), POLLIN, 0}};
    const int ready = poll(fds, 2, WaitBound());
    // Input lands at the tick after the time now: the handheld is brought up to now first.
    due_ = session_->Advance(SteadyMs());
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
    EndRewindWhenLetGo();
  }
  // For measurements (tools/measure_cpu.sh): how often the picture was redrawn.
  if (std::getenv("LEAPWICK_STATS") != nullptr) {
    std::fprintf(stderr, "leapwick: %llu frames presented in %lld ms\n",
                 static_cast<unsigned long long>(presented_),
                 static_cast<long long>(session_->NowMs()));
  }
  const int signal = terminal_->QuitSignal();
  return signal != 0 ? 128 + signal : 0;
}

}  // namespace

int RunTerminalHost(const HostOptions& options, RimHeader* module) {
  Session session;
  std::string error;
  Script replay;
  Script race;
  SessionSetup setup;
  if (!InteractiveSetup(options, HostKind::Terminal, module, &replay, &setup, &error, &race) ||
      !session.Prepare(setup, &error)) {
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
  bool finished = true;
  std::string finishError;
  {
    TerminalSession terminal;
    if (!terminal.Open(STDIN_FILENO, STDOUT_FILENO, &error)) {
      std::fprintf(stderr, "leapwick: %s\n", error.c_str());
      return 2;
    }
    TerminalHost host(options, &terminal, &session, &audio, &config);
    session.SetHints("F1: controls, Ctrl+Q: quit", "The home screen: Ctrl+Q quits Leapwick");
    host.Begin();
    if (!session.PowerOn(SteadyMs(), &error)) {
      terminal.Restore();
      std::fprintf(stderr, "leapwick: cannot start the module: %s\n", error.c_str());
      return 1;
    }
    status = host.Run();
    // The session is stored and the handheld off before the terminal goes back, so nothing
    // draws on the shell's screen; what could not be stored is said after.
    finished = session.Finish(&finishError);
  }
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
