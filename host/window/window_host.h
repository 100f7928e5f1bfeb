// The window host: the LCD in an SDL2 window, keys, mouse and game controllers as the handheld's
// input, and a loop that sleeps in SDL until there is something to do.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "host/audio/audio_output.h"
#include "host/common/interactive_session.h"
#include "host/window/roll_repeat.h"

class WindowHost {
 public:
  WindowHost(const HostOptions& options, InteractiveSession* session, AudioOutput* audio);
  ~WindowHost();
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  // Starts SDL's video and controllers and opens the window; false with a reason when there is
  // no display to open it on.
  bool Open(std::string* error);
  // Call once the device is on: the device wakes the loop whenever its display or speaker changes.
  void Attach();
  // Handles events until the window is closed; returns the exit status.
  int Run();
  // One round of the loop: waits at most `timeoutMs` (-1: as long as nothing happens) for an
  // event, handles every pending event, and presents if the picture changed. False once the
  // window was closed.
  bool Step(int32_t timeoutMs);

  // Writes a screenshot into the data directory and names it on standard error; returns the path
  // (empty when it could not be written).
  std::string Screenshot();

  uint64_t Presented() const { return presented_; }
  SDL_Window* Window() const { return window_; }
  bool Frozen() const { return frozen_; }
  bool Fullscreen() const;

 private:
  void Handle(const SDL_Event& event);
  void HandleKey(const SDL_KeyboardEvent& key, bool down);
  void HandleController(const SDL_Event& event);
  void Post(device::InputKind kind, int32_t character = 0);
  void Roll(int32_t source, device::InputKind roll, bool down);
  void PostDueRolls();
  void SetFrozen(bool frozen);
  void ToggleFullscreen();
  void Present();
  int32_t WaitBound() const;

  const HostOptions& options_;
  InteractiveSession* session_;
  AudioOutput* audio_;
  int32_t lcdWidth_;
  int32_t lcdHeight_;
  SDL_Window* window_ = nullptr;
  device::DisplayImage image_;  // what the window shows
  std::vector<SDL_GameController*> controllers_;
  uint32_t wakeEvent_ = 0;
  std::atomic<bool> wakePending_{false};
  RollRepeat repeat_;
  bool quit_ = false;
  bool dirty_ = true;
  bool frozen_ = false;
  bool sdlStarted_ = false;
  uint64_t shownChanges_ = ~uint64_t(0);
  uint64_t presented_ = 0;
  size_t tonesPlayed_ = 0;
  int32_t stickSide_ = 0;  // -1, 0, 1: where the left stick was last seen
};
