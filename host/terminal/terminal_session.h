// Owns the terminal while the terminal host runs: raw mode, the alternate screen, a hidden cursor,
// mouse and focus reports and the progressive keyboard protocol, and puts all of it back on every
// way out (return, exit, exception, and every signal whose default action ends the process).
#pragma once

#include <csignal>
#include <cstdint>
#include <string>

class TerminalSession {
 public:
  // Events that signals leave for the main loop, read (and cleared) with TakeEvents.
  enum Event : uint32_t {
    kQuit = 1,     // SIGINT, SIGTERM, SIGHUP
    kResized = 2,  // SIGWINCH
    kResumed = 4,  // SIGCONT: the screen and the terminal modes must be set up again
    kSuspend = 8,  // SIGTSTP: the loop should suspend (see Suspend)
  };

  TerminalSession() = default;
  ~TerminalSession();  // Restore()
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Takes the terminal on `inFd` / `outFd`; false with a reason when they are not a terminal.
  // At most one session is open at a time.
  bool Open(int inFd, int outFd, std::string* error);
  // Puts the terminal back as it was. Safe to call more than once, and from a signal handler.
  void Restore();

  // A descriptor that becomes readable when a signal left an event (for poll()).
  int WakeFd() const;
  // Wakes the main loop from any thread (for example the device's change listener).
  void Wake();
  // Clears the wake descriptor and returns the events since the last call.
  uint32_t TakeEvents();
  // The signal that asked to quit, 0 if none.
  int QuitSignal() const;

  // Hands the terminal back to the shell and stops the process (as Ctrl-Z does); returns after
  // SIGCONT with the terminal taken again.
  void Suspend();
  // Sets our modes again (after the process was stopped and continued by someone else).
  void Retake();

  // The terminal's size in character cells; false when it cannot be read.
  bool Size(int32_t* columns, int32_t* rows) const;

  // Writes everything (retrying short writes); false when the terminal is gone.
  bool Write(const std::string& bytes) const;

 private:
  bool open_ = false;
};
