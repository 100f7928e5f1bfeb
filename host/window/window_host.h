// The window host: the LCD in an SDL2 window, keys, mouse and game controllers as the handheld's
// input, and a loop that sleeps in SDL until there is something to do.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host/audio/audio_output.h"
#include "host/audio/first_picture.h"
#include "host/config/host_config.h"
#include "host/config/roll_repeat.h"
#include "host/media/video_writer.h"
#include "host/session/frontend.h"
#include "host/session/session.h"
#include "host/window/lcd_view.h"

class WindowHost : public Frontend {
 public:
  // The keys and the window's remembered size and place come from `config` (by default what the
  // config directory holds).
  WindowHost(const HostOptions& options, Session* session, AudioOutput* audio,
             HostConfig config = LoadHostConfig());
  ~WindowHost();
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  // Starts SDL's video and controllers and opens the window; false with a reason when there is
  // no display to open it on.
  bool Open(std::string* error);
  // Handles events until the window is closed; returns the exit status.
  int Run();
  // One round of the loop: waits at most `timeoutMs` (-1: until the session's next due time)
  // for an event, hands the session each event and the time now, and presents if what it was
  // given changed. False once the window was closed.
  bool Step(int32_t timeoutMs);

  // Writes a screenshot into the data directory and names it on standard error and in the
  // window's title; returns the path (empty when it could not be written).
  std::string Screenshot();
  // Starts recording what the window shows and sounds as a video, or ends it and writes it into
  // the data directory (named on standard error and in a note); returns the path written, empty
  // while it starts or when it cannot be written.
  std::string ToggleVideo();
  bool RecordingVideo() const;
  // Stores the window's size, place, full screen, scale and the volume in the config directory
  // when they changed; false with the reason in *error when the file cannot be written.
  bool SaveSettings(std::string* error);
  // The settings as they would be stored now.
  HostSettings CurrentSettings() const;

  // Where the screens go in a `width` x `height` window: the player's alone, or a race's two.
  RaceLayout Screens(int32_t width, int32_t height) const;

  uint64_t Presented() const { return presented_; }
  SDL_Window* Window() const { return window_; }
  bool Frozen() const { return frozen_; }
  bool Fullscreen() const;
  bool ShowingControls() const { return showingControls_; }
  bool ShowingInputs() const { return showInputs_; }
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
  // A round of the session with the events since the last (when there are any, or `always`).
  void Round(bool always = false);
  // What the session gives (frontend.h).
  void Picture(const device::DisplayImage& image, int64_t ms) override;
  void Ghost(const device::DisplayImage& image) override;
  void Note(const std::string& text) override;
  void Tones(const std::vector<device::Tone>& tones, int64_t nowMs) override;
  void Cut(int64_t fromMs) override;
  void Sound(bool on) override;
  void Inputs(const std::deque<InputMark>& recent, int64_t nowMs) override;
  void Line(const std::string& text) override;
  void Roll(int32_t source, device::InputKind roll, bool down);
  void PostDueRolls();
  void UpdateFrozen();
  void ShowTitle();
  void PaintGhost(SDL_Surface* surface, const RaceLayout& screens);
  void PaintNote(SDL_Surface* surface, const LcdPlacement& place);
  void PaintStrip(SDL_Surface* surface, const LcdPlacement& place);
  void ToggleFullscreen();
  void RememberWindowed();
  void Present();
  int32_t WaitBound() const;

  const HostOptions& options_;
  Session* session_;
  AudioOutput* audio_;
  HostConfig config_;
  HostSettings loaded_;  // what the settings file held, so that an unchanged one is not rewritten
  int32_t volume_;       // in force; the volume keys also store it
  bool smallDisplay_;    // the settings keep a size for each display
  int32_t lcdWidth_;
  int32_t lcdHeight_;
  SDL_Window* window_ = nullptr;
  device::DisplayImage image_;  // what the window shows
  // A race: the ghost's screen beside the player's, with its caption; its size is not kept.
  bool racing_ = false;
  RaceShapes shapes_{};
  device::DisplayImage ghostImage_;
  device::DisplayImage caption_;
  bool ghostChanged_ = false;
  std::vector<SDL_GameController*> controllers_;
  RollRepeat repeat_;
  bool quit_ = false;
  bool dirty_ = true;
  bool frozen_ = false;
  bool focusLost_ = false;
  bool showingControls_ = false;  // F1: the controls over the picture, until a key
  int32_t controlsPage_ = 0;      // of controlsPages_, where the window is too small for all
  int32_t controlsPages_ = 1;
  bool showInputs_ = false;     // the input display over the LCD's foot
  device::DisplayImage strip_;  // the input display as last painted
  bool swallowText_ = false;    // the text of a key that was bound to something else
  bool sdlStarted_ = false;
  bool placeKnown_ = false;    // the desktop tells where the window is (not Wayland)
  bool positionSeen_ = false;  // windowedX_ and windowedY_ hold a place
  int32_t windowedX_ = 0;      // the window's last place and size out of full screen
  int32_t windowedY_ = 0;
  int32_t windowedWidth_ = 0;
  int32_t windowedHeight_ = 0;
  bool pictureChanged_ = false;
  bool pictureGiven_ = false;  // the session gave one: the sound may open after it is up
  std::string note_;
  bool noteChanged_ = false;
  std::vector<HostEvent> events_;  // for the next round
  bool heldInRound_ = false;       // frozen_ as the last round had it
  int64_t due_ = -1;               // host ms the session wants its next round at
  // The video being recorded (Shift+F12): the session's pictures from its start on.
  std::unique_ptr<VideoWriter> video_;
  int64_t videoStartMs_ = 0;  // session time it started at
  ToneTape videoTones_;       // the session's tones since
  std::string DataFilePath(const std::string& stem, const std::string& extension) const;
  // The title bar: "Leapwick", or it and the session's note; hints while no note shows.
  std::string TitleShown() const;
  std::string titleShown_;
  bool controlsSeen_ = false;  // F1 was pressed: its hint leaves the title
  bool homeInFront_ = false;
  uint64_t presented_ = 0;
  FirstPicture firstPicture_;
  int32_t stickSide_[2] = {0, 0};  // the left stick's x and y: -1, 0, 1 where last seen
};
