// The window host: the LCD in an SDL2 window, keys, mouse and game controllers as the handheld's
// input, and a loop that sleeps in SDL until there is something to do.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "host/audio/audio_output.h"
#include "host/common/first_picture.h"
#include "host/common/host_config.h"
#include "host/common/roll_repeat.h"
#include "host/session/interactive_session.h"

class WindowHost {
 public:
  // The keys and the window's remembered size and place come from `config` (by default what the
  // config directory holds).
  WindowHost(const HostOptions& options, InteractiveSession* session, AudioOutput* audio,
             HostConfig config = LoadHostConfig());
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

  // Writes a screenshot into the data directory and names it on standard error and in the
  // window's title; returns the path (empty when it could not be written).
  std::string Screenshot();
  // Stores the window's size, place, full screen, scale and the volume in the config directory
  // when they changed; false with the reason in *error when the file cannot be written.
  bool SaveSettings(std::string* error);
  // The settings as they would be stored now.
  HostSettings CurrentSettings() const;
  // The window's title ("Leapwick" to begin with), shown whenever no note is, with "F1:
  // controls" until F1 was pressed and how to quit while the handheld's home screen is in front.
  void SetTitle(const std::string& title);
  // Shows `note` after the title for a while (about 2 s), then the title alone again.
  void ShowTitleNote(const std::string& note);

  uint64_t Presented() const { return presented_; }
  SDL_Window* Window() const { return window_; }
  bool Frozen() const { return frozen_; }
  bool Fullscreen() const;
  bool ShowingControls() const { return showingControls_; }
  int32_t Volume() const { return volume_; }

 private:
  void Handle(const SDL_Event& event);
  void HandleKey(const SDL_KeyboardEvent& key, bool down);
  void HandleController(const SDL_Event& event);
  void HandleStick(const SDL_ControllerAxisEvent& axis);
  // Does what `name` is bound to in `place`; `source` tells held rolls apart.
  void Press(KeyPlace place, const std::string& name, int32_t source, bool down, bool repeat);
  // A command's key went down or up.
  void RunCommand(HostCommand command, bool down);
  void Post(device::InputKind kind, int32_t character = 0);
  void Roll(int32_t source, device::InputKind roll, bool down);
  void PostDueRolls();
  void UpdateFrozen();
  void ToggleFullscreen();
  void RememberWindowed();
  void Present();
  int32_t WaitBound() const;

  const HostOptions& options_;
  InteractiveSession* session_;
  AudioOutput* audio_;
  HostConfig config_;
  HostSettings loaded_;  // what the settings file held, so that an unchanged one is not rewritten
  int32_t volume_;       // in force; the volume keys also store it
  bool smallDisplay_;    // the settings keep a size for each display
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
  bool focusLost_ = false;
  bool showingControls_ = false;  // F1: the controls over the picture, until a key
  bool swallowText_ = false;      // the text of a key that was bound to something else
  bool sdlStarted_ = false;
  bool placeKnown_ = false;    // the desktop tells where the window is (not Wayland)
  bool positionSeen_ = false;  // windowedX_ and windowedY_ hold a place
  int32_t windowedX_ = 0;      // the window's last place and size out of full screen
  int32_t windowedY_ = 0;
  int32_t windowedWidth_ = 0;
  int32_t windowedHeight_ = 0;
  // The title bar: the title, or it and a note for a while; hints while no note shows.
  std::string TitleShown() const;
  void ShowTitle();
  std::string title_ = "Leapwick";
  std::string titleNote_;
  std::string titleShown_;
  int64_t titleNoteUntilMs_ = -1;
  bool controlsSeen_ = false;  // F1 was pressed: its hint leaves the title
  bool homeInFront_ = false;
  uint64_t shownChanges_ = ~uint64_t(0);
  uint64_t presented_ = 0;
  FirstPicture firstPicture_;
  size_t tonesPlayed_ = 0;
  int32_t stickSide_[2] = {0, 0};  // the left stick's x and y: -1, 0, 1 where last seen

  // Slots and rewind.
  void SessionCommand(HostCommand command, bool down);
  void StartRewind();
  void StepRewind();
  void EndRewind();
  void RememberPicture();
  void FollowRestore();
  uint64_t generation_ = 0;  // of the session's device that is shown and heard
  int32_t slot_ = 1;
  // Recent pictures with the tick they appeared at: rewinding shows them at once, and the
  // handheld is replayed to the chosen one only when the key is let go.
  struct Picture {
    int64_t tick;
    device::DisplayImage image;
  };
  std::deque<Picture> pictures_;
  bool rewinding_ = false;
  int64_t rewindTarget_ = 0;
  int64_t rewindFrom_ = 0;
  int64_t nextRewindStepMs_ = 0;
};
