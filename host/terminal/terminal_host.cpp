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
#include "host/common/host_main.h"
#include "host/common/interactive_session.h"
#include "host/terminal/cell_renderer.h"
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

class TerminalHost {
 public:
  TerminalHost(const HostOptions& options, TerminalSession* terminal, InteractiveSession* session,
               AudioOutput* audio)
      : terminal_(terminal),
        session_(session),
        audio_(audio),
        renderer_(options.cells == "blocks" ? CellStyle::Blocks : CellStyle::Braille,
                  Width(session->Config().type), Height(session->Config().type)) {}

  // Runs until the player or a signal asks to quit; returns the exit status.
  int Run();

 private:
  static int32_t Width(device::DeviceType type) {
    return type == device::DeviceType::Large ? 160 : 132;
  }
  static int32_t Height(device::DeviceType type) {
    return type == device::DeviceType::Large ? 160 : 65;
  }
  void Layout();
  void Draw();
  void PlayNewTones();
  void SetFrozen(bool frozen);
  void Suspend();
  bool HandleInput();

  TerminalSession* terminal_;
  InteractiveSession* session_;
  AudioOutput* audio_;
  CellRenderer renderer_;
  KeyDecoder decoder_;
  bool fits_ = false;
  bool frozen_ = false;
  bool quit_ = false;
  uint64_t drawnChanges_ = ~uint64_t(0);
  size_t tonesPlayed_ = 0;
  uint64_t presented_ = 0;
};

void TerminalHost::SetFrozen(bool frozen) {
  if (frozen == frozen_) return;
  frozen_ = frozen;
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
    out += ".\r\nCtrl-C or Ctrl-Q quits.";
  }
  terminal_->Write(out);
  SetFrozen(!fits_);
  drawnChanges_ = ~uint64_t(0);
}

void TerminalHost::Draw() {
  if (!fits_) return;
  const uint64_t changes = session_->Device().DisplayChanges();
  if (changes == drawnChanges_) return;
  drawnChanges_ = changes;
  const std::string out = renderer_.Render(session_->Device().ReadDisplay());
  if (out.empty()) return;
  ++presented_;
  if (!terminal_->Write(out)) quit_ = true;  // the terminal is gone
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
    switch (key.command) {
      case TerminalCommand::Quit:
        return false;
      case TerminalCommand::Suspend:
        Suspend();
        break;
      case TerminalCommand::Input:
        if (fits_) session_->Post(key.event);
        break;
    }
  }
  return true;
}

int TerminalHost::Run() {
  session_->Device().SetChangeListener([this] { terminal_->Wake(); });
  Layout();
  while (!quit_) {
    Draw();
    PlayNewTones();
    int timeout = -1;
    if (decoder_.Deadline() >= 0)
      timeout = int(std::max<int64_t>(0, decoder_.Deadline() - SteadyMs()));
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {terminal_->WakeFd(), POLLIN, 0}};
    const int ready = poll(fds, 2, timeout);
    const uint32_t events = terminal_->TakeEvents();
    if ((events & TerminalSession::kQuit) != 0) break;
    if ((events & TerminalSession::kSuspend) != 0) Suspend();
    if ((events & TerminalSession::kResumed) != 0) terminal_->Retake();
    if ((events & (TerminalSession::kResized | TerminalSession::kResumed)) != 0) Layout();
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !HandleInput()) break;
    std::vector<TerminalKey> keys;
    decoder_.Flush(SteadyMs(), &keys);
    for (const TerminalKey& key : keys) {
      if (fits_) session_->Post(key.event);
    }
  }
  session_->Device().SetChangeListener(nullptr);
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
  // The sound device first, so that its notice is on the screen before the picture takes it.
  AudioOutput audio;
#if LEAPWICK_AUDIO
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // the terminal session has handlers of its own
#endif
  audio.SetVolume(options.volume);
  if (!options.mute) {
    std::string notice;
    if (!audio.Open(&notice)) std::fprintf(stderr, "leapwick: %s\n", notice.c_str());
  }
  int status = 0;
  {
    TerminalSession terminal;
    if (!terminal.Open(STDIN_FILENO, STDOUT_FILENO, &error)) {
      std::fprintf(stderr, "leapwick: %s\n", error.c_str());
      return 2;
    }
    session.PowerOn(module);
    TerminalHost host(options, &terminal, &session, &audio);
    status = host.Run();
    // Off before the terminal goes back, so nothing draws on the shell's screen.
    session.Device().PowerOff();
  }
  if (!session.Finish(&error)) {
    if (!error.empty()) std::fprintf(stderr, "leapwick: %s\n", error.c_str());
    return 1;
  }
  return status;
}
