// Raw mode, the alternate screen and the signal handlers that put the terminal back whatever ends
// the program. Everything a handler calls is async-signal-safe (write, tcsetattr, raise).
#include "host/terminal/terminal_session.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace {

// The progressive keyboard protocol keeps a stack of modes for each screen: ours goes on the
// alternate screen's after we are on it and comes off before we leave. Terminals without the
// protocol ignore both, and its query, which only a terminal with it answers.
constexpr const char kEnterScreen[] =
    "\x1b[?1049h"  // alternate screen
    // Keys: disambiguated (1), with repeat and release events (2), the shifted key beside the
    // key (4), and every key as an event (8): without 8, Enter, Tab and Backspace stay their
    // legacy bytes, and kitty 0.26 sends those again at the release, two clicks for one press.
    "\x1b[>15u"
    "\x1b[?u"                 // which protocol flags are on, if any
    "\x1b[?25l"               // hide the cursor
    "\x1b[?1000h\x1b[?1006h"  // mouse button and wheel reports, SGR encoded
    "\x1b[?1004h"             // focus reports, so that a key held while the focus goes ends
    "\x1b[0m\x1b[2J";
constexpr const char kLeaveScreen[] =
    "\x1b[?1004l\x1b[?1006l\x1b[?1000l\x1b[0m\x1b[?25h\x1b[<u\x1b[?1049l";
constexpr const char kPopKeys[] = "\x1b[<u";

// The quit signals end the run the orderly way (the session is stored); every other signal whose
// default action ends the process restores the terminal and dies of it again. A crash signal is
// taken over whatever handled it before; the rest only where nobody changed the default (a
// SIGPIPE someone ignores stays ignored).
constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kFatalSignals[] = {SIGQUIT,   SIGTRAP, SIGSYS,  SIGXCPU, SIGXFSZ, SIGUSR1,
                                 SIGUSR2,   SIGALRM, SIGPIPE, SIGPROF, SIGIO,
#ifdef SIGPWR
                                 SIGPWR,
#endif
#ifdef SIGSTKFLT
                                 SIGSTKFLT,
#endif
                                 SIGVTALRM};
constexpr int kOtherSignals[] = {SIGWINCH, SIGCONT, SIGTSTP};

termios gSaved;
int gInFd = -1;
int gOutFd = -1;
volatile sig_atomic_t gActive = 0;  // the terminal is in our modes now
volatile sig_atomic_t gQuitSignal = 0;
std::atomic<uint32_t> gEvents{0};
int gWake[2] = {-1, -1};
bool gAtExitInstalled = false;
std::terminate_handler gPreviousTerminate = nullptr;
struct sigaction gPreviousActions[NSIG];
bool gInstalled[NSIG];

static_assert(std::atomic<uint32_t>::is_always_lock_free, "signal handlers use this atomic");

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void WakeLoop() {
  if (gWake[1] < 0) return;
  const int saved = errno;
  const char byte = 1;
  // A full pipe already wakes the loop; the byte is not needed then.
  [[maybe_unused]] ssize_t n = write(gWake[1], &byte, 1);
  errno = saved;
}

// Leaves our modes; safe in a signal handler.
void RestoreTerminal() {
  if (!gActive) return;
  gActive = 0;
  const int saved = errno;
  WriteAll(gOutFd, kLeaveScreen, sizeof kLeaveScreen - 1);
  tcsetattr(gInFd, TCSADRAIN, &gSaved);
  errno = saved;
}

void EnterTerminal() {
  termios raw = gSaved;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(gInFd, TCSADRAIN, &raw);
  // Taken again while still ours (continued after a stop): our keyboard mode is on its stack
  // already, and must not be there twice.
  if (gActive) WriteAll(gOutFd, kPopKeys, sizeof kPopKeys - 1);
  WriteAll(gOutFd, kEnterScreen, sizeof kEnterScreen - 1);
  gActive = 1;
}

void OnQuitSignal(int signal) {
  // The same signal again is the same request (a closed terminal sends SIGHUP from the kernel
  // and from the shell): the orderly way out, which stores the session, goes on.
  if (gQuitSignal == signal) return;
  if (gQuitSignal != 0) {
    // Asked again another way: the orderly way out is stuck somewhere, so leave at once.
    RestoreTerminal();
    _exit(128 + signal);
  }
  gQuitSignal = signal;
  gEvents.fetch_or(TerminalSession::kQuit);
  WakeLoop();
}

void OnOtherSignal(int signal) {
  const uint32_t event = signal == SIGWINCH  ? TerminalSession::kResized
                         : signal == SIGCONT ? TerminalSession::kResumed
                                             : TerminalSession::kSuspend;
  gEvents.fetch_or(event);
  WakeLoop();
}

void OnFatalSignal(int signal) {
  RestoreTerminal();
  // Die of the same signal, with its core dump, as if nothing had been caught.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
}

void OnTerminate() {
  RestoreTerminal();
  if (gPreviousTerminate != nullptr) gPreviousTerminate();
  std::abort();
}

void Install(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  gInstalled[signal] = sigaction(signal, &action, &gPreviousActions[signal]) == 0;
}

void InstallWhereDefault(int signal) {
  struct sigaction current {};
  if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
      (current.sa_flags & SA_SIGINFO) != 0)
    return;
  Install(signal, OnFatalSignal);
}

// Every signal that ends the process by default and is neither a quit nor a crash signal.
template <typename Each>
void ForEachFatalSignal(Each each) {
  for (int signal : kFatalSignals) each(signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX && signal < NSIG; ++signal) each(signal);
}

void Uninstall(int signal) {
  if (gInstalled[signal]) sigaction(signal, &gPreviousActions[signal], nullptr);
  gInstalled[signal] = false;
}

}  // namespace

TerminalSession::~TerminalSession() {
  Restore();
}

bool TerminalSession::Open(int inFd, int outFd, std::string* error) {
  if (open_ || gInFd >= 0) {
    *error = "the terminal is already in use";
    return false;
  }
  if (!isatty(inFd) || !isatty(outFd)) {
    *error = "the terminal host needs a terminal on standard input and output";
    return false;
  }
  if (tcgetattr(inFd, &gSaved) != 0) {
    *error = std::string("cannot read the terminal's modes: ") + std::strerror(errno);
    return false;
  }
  if (pipe2(gWake, O_NONBLOCK | O_CLOEXEC) != 0) {
    *error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  gInFd = inFd;
  gOutFd = outFd;
  gQuitSignal = 0;
  gEvents.store(0);
  open_ = true;
  for (int signal : kQuitSignals) Install(signal, OnQuitSignal);
  for (int signal : kOtherSignals) Install(signal, OnOtherSignal);
  for (int signal : kCrashSignals) Install(signal, OnFatalSignal);
  ForEachFatalSignal(InstallWhereDefault);
  gPreviousTerminate = std::set_terminate(OnTerminate);
  if (!gAtExitInstalled) {
    gAtExitInstalled = true;
    std::atexit([] { RestoreTerminal(); });
  }
  EnterTerminal();
  return true;
}

void TerminalSession::Restore() {
  if (!open_) return;
  RestoreTerminal();
  for (int signal : kQuitSignals) Uninstall(signal);
  for (int signal : kOtherSignals) Uninstall(signal);
  for (int signal : kCrashSignals) Uninstall(signal);
  ForEachFatalSignal(Uninstall);
  std::set_terminate(gPreviousTerminate);
  close(gWake[0]);
  close(gWake[1]);
  gWake[0] = gWake[1] = -1;
  gInFd = gOutFd = -1;
  open_ = false;
}

int TerminalSession::WakeFd() const {
  return gWake[0];
}

void TerminalSession::Wake() {
  WakeLoop();
}

uint32_t TerminalSession::TakeEvents() {
  char buffer[64];
  while (read(gWake[0], buffer, sizeof buffer) > 0) {
  }
  return gEvents.exchange(0);
}

int TerminalSession::QuitSignal() const {
  return gQuitSignal;
}

void TerminalSession::Retake() {
  EnterTerminal();
}

void TerminalSession::Suspend() {
  RestoreTerminal();
  // Stop the way an unhandled SIGTSTP would, then take the terminal again once continued.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  struct sigaction ours {};
  sigaction(SIGTSTP, &action, &ours);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  // The whole process group, as the terminal's own Ctrl-Z would, so that a shell script that
  // started us stops too and the shell gets its terminal back.
  kill(0, SIGTSTP);
  sigaction(SIGTSTP, &ours, nullptr);
  EnterTerminal();
  gEvents.fetch_or(kResumed);
}

bool TerminalSession::Size(int32_t* columns, int32_t* rows) const {
  winsize size{};
  if (ioctl(gOutFd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  *columns = size.ws_col;
  *rows = size.ws_row;
  return true;
}

bool TerminalSession::Write(const std::string& bytes) const {
  const char* data = bytes.data();
  size_t size = bytes.size();
  while (size > 0) {
    const ssize_t n = write(gOutFd, data, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}
