// The window host: steps the session to the time now, presents only when its picture or note
// changed, and otherwise sleeps in SDL_WaitEventTimeout until input or the session's next event.
#include "host/window/window_host.h"

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "host/audio/first_picture.h"
#include "host/audio/quiet_standard_error.h"
#include "host/common/note_place.h"
#include "host/config/config_text.h"
#include "host/host_main.h"
#include "host/media/input_strip.h"
#include "host/media/picture_files.h"
#include "host/session/session_options.h"
#include "host/window/controls_overlay.h"
#include "host/window/lcd_view.h"
#include "host/window/window_place.h"
#include "platform/column_pixels.h"

namespace {

// Held rolls are told apart by their source: a key's SDL keycode (never negative), or one of
// these for the mouse's buttons, the controller's buttons and the two directions of the stick.
constexpr int32_t kSourceMouse = -1000;
constexpr int32_t kSourceButton = -2000;
constexpr int32_t kSourceStick = -3000;

constexpr int16_t kStickPress = 16000;
constexpr int16_t kStickRelease = 8000;

int64_t NowMs() {
  return int64_t(SDL_GetTicks64());
}

// The key's name as the key table spells it, with the modifiers held; empty for keys the table
// cannot name (the modifiers themselves, for one).
std::string WindowKeyName(const SDL_Keysym& keysym) {
  const char* base = SDL_GetKeyName(keysym.sym);
  if (base == nullptr || base[0] == '\0') return {};
  std::string name;
  if ((keysym.mod & KMOD_CTRL) != 0) name += "Ctrl+";
  if ((keysym.mod & KMOD_ALT) != 0) name += "Alt+";
  if ((keysym.mod & KMOD_SHIFT) != 0) name += "Shift+";
  return CanonicalKey(KeyPlace::Window, name + base);
}

}  // namespace

WindowHost::WindowHost(const HostOptions& options, Session* session, AudioOutput* audio,
                       HostConfig config)
    : options_(options),
      session_(session),
      audio_(audio),
      config_(std::move(config)),
      loaded_(config_.settings),
      volume_(StartingVolume(options, config_.settings)),
      smallDisplay_(session->Type() == device::DeviceType::Small),
      lcdWidth_(device::DisplaySizeOf(session->Type()).width),
      lcdHeight_(device::DisplaySizeOf(session->Type()).height) {
  shapes_ = {lcdWidth_, lcdHeight_, 0, 0, 0, 0};
  if (const GhostFilm* ghost = session->Ghost()) {
    racing_ = true;
    const device::DisplaySize size = device::DisplaySizeOf(ghost->type);
    // The race's name, or the file's own without its folders.
    std::string name = ghost->name.substr(ghost->name.rfind('/') + 1);
    caption_ = TextPicture({"ghost: " + name}, 1);
    if (caption_.width > size.width) caption_ = TextPicture({"ghost"}, 1);
    shapes_ = {lcdWidth_, lcdHeight_, size.width, size.height, caption_.width, caption_.height};
  }
}

RaceLayout WindowHost::Screens(int32_t width, int32_t height) const {
  if (racing_) return PlaceRace(width, height, shapes_);
  RaceLayout alone;
  alone.player = PlaceLcd(width, height, lcdWidth_, lcdHeight_);
  alone.ghost.scale = 0;
  return alone;
}

WindowHost::~WindowHost() {
  for (SDL_GameController* controller : controllers_) SDL_GameControllerClose(controller);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  if (sdlStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);
}

bool WindowHost::Open(std::string* error) {
  {
    QuietStandardError quiet;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      *error = std::string("cannot open a window: ") + SDL_GetError();
      return false;
    }
  }
  sdlStarted_ = true;
  // Without a display SDL settles for a driver that draws nowhere; that is only wanted when
  // asked for by name (as the tests do).
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (driver != nullptr && (asked == nullptr || asked[0] == '\0') &&
      (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
    *error = "cannot open a window: no display";
    return false;
  }
  // On X11, the window's surface straight from the display server (shared memory) rather than
  // through a GL texture, which without a GPU is drawn in software at every present. Other
  // drivers (Wayland) have no surface of their own and keep SDL's texture.
  if (driver != nullptr && std::strcmp(driver, "x11") == 0) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  // Controllers are a bonus: without the subsystem the keyboard still works.
  SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);

  SDL_Rect usable{0, 0, 640, 480};
  SDL_GetDisplayUsableBounds(0, &usable);
  // Room for the window's title bar and borders.
  const int32_t roomWidth = usable.w - kAssumedBorders.left - kAssumedBorders.right;
  const int32_t roomHeight = usable.h - kAssumedBorders.top - kAssumedBorders.bottom;
  const HostSettings& stored = config_.settings;
  const WindowSize& kept = stored.ForDisplay(smallDisplay_);
  int32_t width = 0;
  int32_t height = 0;
  // A race's window is as large as its two screens: laid out as the desktop's shape lays them.
  const bool across = roomWidth > roomHeight;
  auto sizeAt = [&](int32_t scale) {
    if (racing_) {
      const RaceLayout race = RaceAtScale(shapes_, scale, across);
      width = race.width;
      height = race.height;
    } else {
      width = lcdWidth_ * scale;
      height = lcdHeight_ * scale;
    }
  };
  if (options_.scale > 0) {
    sizeAt(options_.scale);
  } else if (!racing_ && kept.width > 0 && kept.width <= usable.w && kept.height <= usable.h) {
    // The size the player left it at, as long as this desktop has room for it.
    width = std::max(kept.width, lcdWidth_);
    height = std::max(kept.height, lcdHeight_);
  } else {
    int32_t scale = racing_ ? PlaceRace(roomWidth, roomHeight, shapes_).player.scale
                            : LargestScale(roomWidth, roomHeight, lcdWidth_, lcdHeight_);
    if (kept.scale > 0) scale = std::min(scale, kept.scale);
    sizeAt(scale);
  }
  placeKnown_ = driver == nullptr || std::strcmp(driver, "wayland") != 0;
  int32_t x = int32_t(SDL_WINDOWPOS_CENTERED);
  int32_t y = int32_t(SDL_WINDOWPOS_CENTERED);
  if (placeKnown_ && stored.hasPosition) {
    // The kept place is the frame's, which is where a window manager puts what it is given;
    // moved onto a display if the one it was on went away or shrank.
    std::vector<PlaceRect> displays;
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
      SDL_Rect bounds{};
      if (SDL_GetDisplayUsableBounds(i, &bounds) == 0)
        displays.push_back({bounds.x, bounds.y, bounds.w, bounds.h});
    }
    const FrameBorders& b = kAssumedBorders;
    const PlaceRect frame{stored.windowX, stored.windowY, width + b.left + b.right,
                          height + b.top + b.bottom};
    const PlaceRect placed = PlaceOnDisplays(frame, displays);
    x = placed.x;
    y = placed.y;
  }
  uint32_t flags = SDL_WINDOW_RESIZABLE;
  if (stored.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow(TitleShown().c_str(), x, y, width, height, flags);
  if (window_ == nullptr) {
    *error = std::string("cannot open a window: ") + SDL_GetError();
    return false;
  }
  windowedWidth_ = width;
  windowedHeight_ = height;
  if (stored.fullscreen) {
    // Out of full screen it goes back to the size and place it had before.
    windowedX_ = stored.windowX;
    windowedY_ = stored.windowY;
    positionSeen_ = stored.hasPosition;
  } else {
    RememberWindowed();
  }
  if (racing_) {
    const RaceLayout smallest = RaceAtScale(shapes_, 1, across);
    SDL_SetWindowMinimumSize(window_, smallest.width, smallest.height);
  } else {
    SDL_SetWindowMinimumSize(window_, lcdWidth_, lcdHeight_);
  }
  // The picture is painted into the window's own surface: at ten pictures a second that costs
  // far less than a renderer where there is no GPU (Xvfb, remote X), and nothing on a desktop.
  if (SDL_GetWindowSurface(window_) == nullptr) {
    *error = std::string("cannot draw in the window: ") + SDL_GetError();
    return false;
  }
  SDL_StartTextInput();
  return true;
}

bool WindowHost::Fullscreen() const {
  return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

void WindowHost::ToggleFullscreen() {
  if (!Fullscreen()) RememberWindowed();
  SDL_SetWindowFullscreen(window_, Fullscreen() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  dirty_ = true;
}

void WindowHost::RememberWindowed() {
  if (Fullscreen()) return;
  SDL_GetWindowSize(window_, &windowedWidth_, &windowedHeight_);
  if (placeKnown_) {
    // SDL gives the client area's place; the window manager is given back the frame's.
    int32_t clientX = 0;
    int32_t clientY = 0;
    SDL_GetWindowPosition(window_, &clientX, &clientY);
    FrameBorders borders;
    if (SDL_GetWindowBordersSize(window_, &borders.top, &borders.left, &borders.bottom,
                                 &borders.right) != 0) {
      borders = FrameBorders();
    }
    const PlaceRect frame = FrameOf(clientX, clientY, 0, 0, borders);
    windowedX_ = frame.x;
    windowedY_ = frame.y;
    positionSeen_ = true;
  }
}

void WindowHost::UpdateFrozen() {
  // The handheld waits while the player cannot see it: the focus elsewhere, or the controls up.
  const bool frozen = (focusLost_ && !options_.noFocusFreeze) || showingControls_;
  if (frozen == frozen_) return;
  frozen_ = frozen;
  repeat_.ReleaseAll();
  stickSide_[0] = stickSide_[1] = 0;
}

void WindowHost::Post(device::InputKind kind, int32_t character) {
  events_.push_back(HostEvent::Of(kind, character));
}

void WindowHost::Round(bool always) {
  if (!always && events_.empty() && heldInRound_ == frozen_) return;
  HostRound round;
  round.hostMs = NowMs();
  round.held = heldInRound_ = frozen_;
  round.showInputs = showInputs_;
  round.events = std::exchange(events_, {});
  const RoundAnswer answer = session_->Round(std::move(round), *this);
  due_ = answer.dueMs;
  homeInFront_ = answer.homeInFront;
  if (answer.rollsEnd) repeat_.ReleaseAll();
}

void WindowHost::Picture(const device::DisplayImage& image, int64_t ms) {
  image_ = image;
  if (video_) video_->AddFrame(image, ms - videoStartMs_);
  pictureChanged_ = true;
  pictureGiven_ = true;
}

void WindowHost::Ghost(const device::DisplayImage& image) {
  ghostImage_ = image;
  ghostChanged_ = true;
}

void WindowHost::Note(const std::string& text) {
  // A note that went away leaves the picture to be painted whole again.
  if (text.empty() && !note_.empty()) dirty_ = true;
  note_ = text;
  noteChanged_ = true;
}

void WindowHost::Tones(const std::vector<device::Tone>& tones, int64_t nowMs) {
  audio_->Play(tones, nowMs);
  if (video_) videoTones_.Add(tones);
}

void WindowHost::Cut(int64_t fromMs) {
  // Tones already given to the sound device belong to a handheld that was replaced.
  audio_->Silence();
  videoTones_.Cut(fromMs);
}

void WindowHost::Sound(bool on) {
  audio_->SetPaused(!on);
}

void WindowHost::Inputs(const std::deque<InputMark>& recent, int64_t nowMs) {
  // Input posted now reaches the handheld at the next tick: it is shown from the press on.
  device::DisplayImage strip = InputStrip(recent, nowMs, lcdWidth_, device::kTickMs);
  if (strip == strip_) return;
  strip_ = std::move(strip);
  pictureChanged_ = true;
}

void WindowHost::Line(const std::string& text) {
  std::fprintf(stderr, "leapwick: %s\n", text.c_str());
}

void WindowHost::Roll(int32_t source, device::InputKind roll, bool down) {
  if (!down) {
    repeat_.Release(source);
    return;
  }
  device::InputKind now;
  if (repeat_.Press(source, roll, NowMs(), &now)) Post(now);
}

void WindowHost::PostDueRolls() {
  device::InputKind roll;
  while (repeat_.Due(NowMs(), &roll)) Post(roll);
}

std::string WindowHost::TitleShown() const {
  // One separator for whatever follows the name: a note, the home screen, the hint.
  if (!note_.empty()) return "Leapwick - " + note_;
  std::string shown = "Leapwick";
  // The handheld's Exit leads to its home screen, and the program runs on: say how it ends.
  if (homeInFront_) shown += " - home screen; Ctrl+Q quits Leapwick";
  // Until the player has seen the controls once.
  if (!controlsSeen_) shown += " - F1: controls";
  return shown;
}

void WindowHost::ShowTitle() {
  const std::string shown = TitleShown();
  if (shown == titleShown_) return;
  titleShown_ = shown;
  SDL_SetWindowTitle(window_, shown.c_str());
}

void WindowHost::RunCommand(HostCommand command, bool down) {
  // The session's commands go to it pressed and let go; the window's own act as they go down.
  if (RuleOf(command).session) {
    events_.push_back(HostEvent::Of(command, down ? Press::Down : Press::Up));
    return;
  }
  if (!down) return;
  switch (command) {
    case HostCommand::Quit:
      quit_ = true;
      return;
    case HostCommand::Controls:
      showingControls_ = true;
      controlsPage_ = 0;
      controlsSeen_ = true;
      dirty_ = true;
      UpdateFrozen();
      return;
    case HostCommand::Fullscreen:
      return ToggleFullscreen();
    case HostCommand::Screenshot:
      Screenshot();
      return;
    case HostCommand::Video:
      ToggleVideo();
      return;
    case HostCommand::VolumeUp:
    case HostCommand::VolumeDown:
      volume_ = SteppedVolume(volume_, command == HostCommand::VolumeUp);
      config_.settings.volume = volume_;  // kept, unlike a --volume of one run
      audio_->SetVolume(volume_);
      events_.push_back(HostEvent::Noted(VolumeNote(volume_, options_.mute, audio_->IsOpen())));
      return;
    case HostCommand::ShowInputs:
      showInputs_ = !showInputs_;
      events_.push_back(
          HostEvent::Noted(showInputs_ ? "the input display is on" : "the input display is off"));
      dirty_ = true;
      return;
    default:
      return;  // Suspend is the terminal's; a window is minimised by the desktop
  }
}

void WindowHost::Press(KeyPlace place, const std::string& name, int32_t source, bool down,
                       bool repeat) {
  // Whatever it is bound to now, a roll that this source holds ends when it goes up.
  if (!down) repeat_.Release(source);
  if (name.empty()) return;
  if (showingControls_) {
    // In pages (a window too small for them all), the arrows and PageUp, PageDown turn them,
    // past the last back to the game; any other key ends them and does nothing else.
    const bool next = name == "Down" || name == "Right" || name == "PageDown";
    const bool back = name == "Up" || name == "Left" || name == "PageUp";
    if (down && controlsPages_ > 1 && (back || (next && controlsPage_ + 1 < controlsPages_))) {
      controlsPage_ = std::max(0, controlsPage_ + (next ? 1 : -1));
      dirty_ = true;
      return;
    }
    if (down && !repeat) {
      showingControls_ = false;
      dirty_ = true;
      UpdateFrozen();
    }
    return;
  }
  const KeyAction* action = LookUpKey(config_.keys, place, name);
  if (action == nullptr) return;
  switch (action->type) {
    case KeyActionType::None:
      return;
    case KeyActionType::Input:
      if (action->IsRoll()) return Roll(source, action->input, down);
      if (down && !repeat) Post(action->input, action->character);
      return;
    case KeyActionType::Command:
      // SDL repeats a held key as the desktop's typing does: a command takes none of them.
      if (!repeat) RunCommand(action->command, down);
      return;
  }
}

void WindowHost::HandleKey(const SDL_KeyboardEvent& key, bool down) {
  const std::string name = WindowKeyName(key.keysym);
  if (down) {
    // Space, letters and digits type their text (in the keyboard's layout) unless the key is
    // bound to something, or ends the controls.
    const bool printable = key.keysym.sym >= 0x20 && key.keysym.sym < 0x7f;
    swallowText_ = printable &&
                   (showingControls_ || LookUpKey(config_.keys, KeyPlace::Window, name) != nullptr);
  }
  Press(KeyPlace::Window, name, int32_t(key.keysym.sym), down, key.repeat != 0);
}

void WindowHost::HandleController(const SDL_Event& event) {
  switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED:
      if (SDL_GameController* controller = SDL_GameControllerOpen(event.cdevice.which)) {
        controllers_.push_back(controller);
      }
      return;
    case SDL_CONTROLLERDEVICEREMOVED:
      for (size_t i = 0; i < controllers_.size(); ++i) {
        SDL_Joystick* joystick = SDL_GameControllerGetJoystick(controllers_[i]);
        if (SDL_JoystickInstanceID(joystick) == event.cdevice.which) {
          SDL_GameControllerClose(controllers_[i]);
          controllers_.erase(controllers_.begin() + std::ptrdiff_t(i));
          break;
        }
      }
      repeat_.ReleaseAll();
      return;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      const auto button = static_cast<SDL_GameControllerButton>(event.cbutton.button);
      const char* name = SDL_GameControllerGetStringForButton(button);
      Press(KeyPlace::Controller, name != nullptr ? name : "", kSourceButton - button,
            event.type == SDL_CONTROLLERBUTTONDOWN, false);
      return;
    }
    case SDL_CONTROLLERAXISMOTION:
      return HandleStick(event.caxis);
    default:
      return;
  }
}

void WindowHost::HandleStick(const SDL_ControllerAxisEvent& axis) {
  const bool across = axis.axis == SDL_CONTROLLER_AXIS_LEFTX;
  if (!across && axis.axis != SDL_CONTROLLER_AXIS_LEFTY) return;
  int32_t& seen = stickSide_[across ? 0 : 1];
  int32_t side = seen;
  if (axis.value >= kStickPress) side = 1;
  if (axis.value <= -kStickPress) side = -1;
  if (axis.value > -kStickRelease && axis.value < kStickRelease) side = 0;
  if (side == seen) return;
  const int32_t source = kSourceStick - (across ? 0 : 1);
  // A stick direction is a button: the old one goes up before the new one goes down.
  const char* names[2][2] = {{"stickup", "stickdown"}, {"stickleft", "stickright"}};
  if (seen != 0) Press(KeyPlace::Controller, names[across][seen > 0], source, false, false);
  seen = side;
  if (side != 0) Press(KeyPlace::Controller, names[across][side > 0], source, true, false);
}

void WindowHost::Handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      quit_ = true;
      return;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
          focusLost_ = true;
          return UpdateFrozen();
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          focusLost_ = false;
          return UpdateFrozen();
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          RememberWindowed();
          dirty_ = true;
          return;
        case SDL_WINDOWEVENT_MOVED:
          RememberWindowed();
          return;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESTORED:
          dirty_ = true;
          return;
        case SDL_WINDOWEVENT_CLOSE:
          quit_ = true;
          return;
        default:
          return;
      }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      return HandleKey(event.key, event.type == SDL_KEYDOWN);
    case SDL_TEXTINPUT: {
      if (swallowText_) {
        swallowText_ = false;
        return;
      }
      // Printable ASCII only: the handheld's keyboard has nothing else.
      const auto c = static_cast<unsigned char>(event.text.text[0]);
      if (c >= 0x20 && c < 0x7f && event.text.text[1] == '\0') Post(device::InputKind::Key, c);
      return;
    }
    case SDL_MOUSEWHEEL: {
      int32_t y = event.wheel.y;
      if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
      // Each notch is a press and a release of its own.
      for (; y != 0; y += y > 0 ? -1 : 1) {
        const char* name = y > 0 ? "Wheel Up" : "Wheel Down";
        Press(KeyPlace::Window, name, kSourceMouse, true, false);
        Press(KeyPlace::Window, name, kSourceMouse, false, false);
      }
      return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const char* name = event.button.button == SDL_BUTTON_LEFT     ? "Left Button"
                         : event.button.button == SDL_BUTTON_MIDDLE ? "Middle Button"
                         : event.button.button == SDL_BUTTON_RIGHT  ? "Right Button"
                                                                    : "";
      Press(KeyPlace::Window, name, kSourceMouse - 1 - event.button.button,
            event.type == SDL_MOUSEBUTTONDOWN, false);
      return;
    }
    default:
      return HandleController(event);
  }
}

void WindowHost::Present() {
  const bool ghostChanged = racing_ && ghostChanged_;
  if (noteChanged_) ShowTitle();
  if (!pictureChanged_ && !dirty_ && !noteChanged_ && !ghostChanged) return;
  SDL_Surface* surface = SDL_GetWindowSurface(window_);  // a new one after every resize
  if (surface == nullptr) return;
  pictureChanged_ = noteChanged_ = ghostChanged_ = false;
  const RaceLayout screens = Screens(surface->w, surface->h);
  const LcdPlacement& place = screens.player;
  const SDL_PixelFormat* format = surface->format;
  auto colour = [format](uint32_t rgb) {
    return SDL_MapRGB(format, uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb));
  };
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  if (dirty_) SDL_FillRect(surface, nullptr, colour(kLcdBezel));
  if (!image_.pixels.empty()) {
    if (format->BytesPerPixel == 4) {
      PaintScaled(image_, place, colour(kLcdPale), colour(kLcdDark),
                  static_cast<uint8_t*>(surface->pixels), surface->pitch, surface->w, surface->h);
    } else {
      // Rare pixel formats: a rectangle a pixel, slower but correct.
      for (int32_t y = 0; y < lcdHeight_; ++y) {
        for (int32_t x = 0; x < lcdWidth_; ++x) {
          SDL_Rect block{place.x + x * place.scale, place.y + y * place.scale, place.scale,
                         place.scale};
          SDL_FillRect(surface, &block, colour(image_.Pixel(x, y) ? kLcdDark : kLcdPale));
        }
      }
    }
  }
  if (racing_ && (dirty_ || ghostChanged)) PaintGhost(surface, screens);
  if (showInputs_) PaintStrip(surface, place);
  PaintNote(surface, place);
  if (showingControls_) {
    // Pale letters on the dark of the LCD's pixels, over the picture.
    const std::vector<std::vector<std::string>> pages =
        ControlsPages(ControlsText(config_.keys, KeyPlace::Window, !controllers_.empty()),
                      surface->w, surface->h);
    controlsPages_ = int32_t(pages.size());
    controlsPage_ = std::clamp(controlsPage_, 0, controlsPages_ - 1);
    const ControlsPanel panel = PlaceControls(pages[size_t(controlsPage_)], surface->w, surface->h);
    if (format->BytesPerPixel == 4) {
      PaintScaled(panel.picture, panel.place, colour(kLcdDark), colour(kLcdPale),
                  static_cast<uint8_t*>(surface->pixels), surface->pitch, surface->w, surface->h);
    } else {
      SDL_Rect back{panel.place.x, panel.place.y, panel.place.width, panel.place.height};
      SDL_FillRect(surface, &back, colour(kLcdDark));
      for (int32_t y = 0; y < panel.picture.height; ++y) {
        for (int32_t x = 0; x < panel.picture.width; ++x) {
          if (!panel.picture.Pixel(x, y)) continue;
          SDL_Rect block{panel.place.x + x * panel.place.scale,
                         panel.place.y + y * panel.place.scale, panel.place.scale,
                         panel.place.scale};
          SDL_FillRect(surface, &block, colour(kLcdPale));
        }
      }
    }
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (dirty_ || showingControls_) {
    SDL_UpdateWindowSurface(window_);
  } else {
    // Only the screens that were painted go to the display.
    auto rect = [surface](const LcdPlacement& at) {
      return SDL_Rect{at.x, at.y, std::max(0, std::min(at.width, surface->w - at.x)),
                      std::max(0, std::min(at.height, surface->h - at.y))};
    };
    const SDL_Rect rects[2] = {rect(place), rect(screens.ghost)};
    SDL_UpdateWindowSurfaceRects(window_, rects, ghostChanged ? 2 : 1);
  }
  dirty_ = false;
  ++presented_;
  if (firstPicture_.Presented(pictureGiven_ ? 1 : 0) && !options_.mute)
    audio_->OpenInBackground(true);
}

void WindowHost::PaintGhost(SDL_Surface* surface, const RaceLayout& screens) {
  if (surface->format->BytesPerPixel != 4) return;
  const SDL_PixelFormat* format = surface->format;
  auto colour = [format](uint32_t rgb) {
    return SDL_MapRGB(format, uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb));
  };
  auto* pixels = static_cast<uint8_t*>(surface->pixels);
  if (ghostImage_.pixels.empty()) {
    // Before the ghost's first picture: its blank screen.
    SDL_Rect blank{screens.ghost.x, screens.ghost.y, screens.ghost.width, screens.ghost.height};
    SDL_FillRect(surface, &blank, colour(kLcdPale));
  } else {
    PaintScaled(ghostImage_, screens.ghost, colour(kLcdPale), colour(kGhostDark), pixels,
                surface->pitch, surface->w, surface->h);
  }
  if (dirty_ && screens.caption.width > 0) {
    PaintScaled(caption_, screens.caption, colour(kLcdBezel), colour(kLcdDark), pixels,
                surface->pitch, surface->w, surface->h);
  }
}

void WindowHost::PaintNote(SDL_Surface* surface, const LcdPlacement& place) {
  const std::string& note = note_;
  if (note.empty() || surface->format->BytesPerPixel != 4) return;
  // Dark letters in a framed pale box at the LCD's scale, like the handheld's own status boxes:
  // seen in full screen and wherever the title bar is not, over dark ground as over pale sky;
  // where it hides no play (host/common/note_place.h).
  const NotePlace where = NotePlaceOn(session_->Type());
  const size_t columns = size_t(TextColumns(lcdWidth_ - 2, 2));
  const device::DisplayImage text = TextPicture(WrapLines({note}, columns), 2);
  device::DisplayImage box;
  box.width = std::min(std::max(text.width, where.width) + 2, lcdWidth_);
  box.height = std::min(std::max(text.height + 2, where.rows), lcdHeight_);
  box.pixels.assign(size_t(box.width) * size_t((box.height + 7) / 8), 0);
  const int32_t textX = (box.width - text.width) / 2;
  const int32_t textY = (box.height - text.height) / 2;
  for (int32_t x = 0; x < box.width; ++x) {
    for (int32_t y = 0; y < box.height; ++y) {
      const bool frame = x == 0 || y == 0 || x == box.width - 1 || y == box.height - 1;
      const int32_t tx = x - textX;
      const int32_t ty = y - textY;
      const bool letter =
          tx >= 0 && ty >= 0 && tx < text.width && ty < text.height && text.Pixel(tx, ty);
      SetColumnPixel(box.pixels.data(), box.height, x, y, frame || letter);
    }
  }
  LcdPlacement band = place;
  band.width = box.width * place.scale;
  band.height = box.height * place.scale;
  band.x = place.x + (place.width - band.width) / 2;
  band.y = where.atTop ? place.y : place.y + place.height - band.height;
  // The input display keeps the foot.
  if (showInputs_ && !where.atTop) band.y -= strip_.height * place.scale;
  const SDL_PixelFormat* format = surface->format;
  PaintScaled(
      box, band,
      SDL_MapRGB(format, uint8_t(kLcdPale >> 16), uint8_t(kLcdPale >> 8), uint8_t(kLcdPale)),
      SDL_MapRGB(format, uint8_t(kLcdDark >> 16), uint8_t(kLcdDark >> 8), uint8_t(kLcdDark)),
      static_cast<uint8_t*>(surface->pixels), surface->pitch, surface->w, surface->h);
}

void WindowHost::PaintStrip(SDL_Surface* surface, const LcdPlacement& place) {
  if (strip_.pixels.empty() || surface->format->BytesPerPixel != 4) return;
  // Over the LCD's foot at its scale, pale on dark like the notes, so it is never taken for
  // the game's own picture.
  LcdPlacement band = place;
  band.height = strip_.height * place.scale;
  band.y = place.y + place.height - band.height;
  const SDL_PixelFormat* format = surface->format;
  PaintScaled(
      strip_, band,
      SDL_MapRGB(format, uint8_t(kLcdDark >> 16), uint8_t(kLcdDark >> 8), uint8_t(kLcdDark)),
      SDL_MapRGB(format, uint8_t(kLcdPale >> 16), uint8_t(kLcdPale >> 8), uint8_t(kLcdPale)),
      static_cast<uint8_t*>(surface->pixels), surface->pitch, surface->w, surface->h);
}

int32_t WindowHost::WaitBound() const {
  int64_t bound = -1;
  const int64_t now = NowMs();
  auto until = [&bound, now](int64_t deadline) {
    if (deadline < 0) return;
    const int64_t wait = std::max<int64_t>(0, deadline - now);
    bound = bound < 0 ? wait : std::min(bound, wait);
  };
  until(repeat_.Deadline());
  until(due_);
  return int32_t(std::min<int64_t>(bound, 1000000));
}

bool WindowHost::Step(int32_t timeoutMs) {
  SDL_Event event;
  const bool got =
      timeoutMs < 0 ? SDL_WaitEvent(&event) != 0 : SDL_WaitEventTimeout(&event, timeoutMs) != 0;
  Round(true);
  if (got) {
    // A round for each event, so that what the session answers (a load ends held rolls) comes
    // before the next.
    Handle(event);
    Round();
    while (!quit_ && SDL_PollEvent(&event) != 0) {
      Handle(event);
      Round();
    }
  }
  if (quit_) return false;
  ShowTitle();
  PostDueRolls();
  Round(true);
  Present();
  return true;
}

int WindowHost::Run() {
  // What the session shows now, before the first wait.
  Round(true);
  Present();
  while (Step(WaitBound())) {
  }
  if (video_) ToggleVideo();  // a quit while recording keeps what was recorded
  SayPresented(presented_, *session_);
  return 0;
}

HostSettings WindowHost::CurrentSettings() const {
  HostSettings settings = config_.settings;
  // A race's window is sized for two screens: the size kept is the one a game alone plays in.
  if (!racing_) {
    WindowSize& size = settings.ForDisplay(smallDisplay_);
    size.width = windowedWidth_;
    size.height = windowedHeight_;
    size.scale = LargestScale(windowedWidth_, windowedHeight_, lcdWidth_, lcdHeight_);
  }
  settings.hasPosition = positionSeen_;
  settings.windowX = positionSeen_ ? windowedX_ : 0;
  settings.windowY = positionSeen_ ? windowedY_ : 0;
  settings.fullscreen = Fullscreen();
  return settings;
}

bool WindowHost::SaveSettings(std::string* error) {
  if (window_ == nullptr) return true;
  if (!Fullscreen()) RememberWindowed();
  const HostSettings now = CurrentSettings();
  if (now == loaded_) return true;
  if (!SaveHostSettings(config_.directory, now, error)) return false;
  loaded_ = now;
  return true;
}

std::string WindowHost::DataFilePath(const std::string& what, const std::string& extension) const {
  std::string directory = session_->DataDir();
  if (directory.empty()) directory = DefaultDataDir();
  if (directory.empty()) directory = std::string(".");
  if (!MakeDirectories(directory)) {
    std::fprintf(stderr, "leapwick: cannot make %s for the %s\n", directory.c_str(), what.c_str());
    return {};
  }
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string path = directory + "/leapwick-" + stamp + extension;
  struct stat existing {};
  for (int i = 2; stat(path.c_str(), &existing) == 0; ++i) {
    path = directory + "/leapwick-" + stamp + "-" + std::to_string(i) + extension;
  }
  return path;
}

bool WindowHost::RecordingVideo() const {
  return video_ != nullptr;
}

std::string WindowHost::ToggleVideo() {
#ifndef LEAPWICK_VIDEO
  events_.push_back(
      HostEvent::Noted("video is not built in this leapwick: it needs FFmpeg's libraries"));
  return {};
#else
  if (!video_) {
    // From the picture showing now; the window's scale at the start, as a screenshot's.
    int32_t width = 0;
    int32_t height = 0;
    SDL_GetWindowSizeInPixels(window_, &width, &height);
    const int32_t scale = Screens(width, height).player.scale;
    const device::DisplayImage& picture = image_;
    video_ = std::make_unique<VideoWriter>(picture.width, picture.height, std::max(1, scale));
    videoStartMs_ = session_->NowMs();
    videoTones_ = ToneTape();
    video_->AddFrame(picture, 0);
    session_->SetEveryPicture(true);
    events_.push_back(HostEvent::Noted("recording a video: Shift+F12 again ends it"));
    return {};
  }
  session_->SetEveryPicture(false);
  const int64_t endMs = session_->NowMs() - videoStartMs_;
  std::vector<device::Tone> tones;
  for (device::Tone tone : videoTones_.tones) {
    tone.startMs -= videoStartMs_;
    if (tone.lengthMs > 0 && tone.startMs >= 0) tones.push_back(tone);
  }
  std::unique_ptr<VideoWriter> video = std::move(video_);
  const std::string path = DataFilePath("video", ".mkv");
  std::string error = "no data directory";
  if (path.empty() || endMs < device::kTickMs ||
      !video->Finish(path, tones, endMs, volume_, &error)) {
    if (endMs < device::kTickMs) error = "shorter than a tick";
    std::fprintf(stderr, "leapwick: cannot save the video: %s\n", error.c_str());
    events_.push_back(HostEvent::Noted("the video is not saved: " + error));
    return {};
  }
  std::fprintf(stderr, "leapwick: video saved to %s\n", path.c_str());
  events_.push_back(HostEvent::Noted("video saved to " + path));
  return path;
#endif
}

std::string WindowHost::Screenshot() {
  std::string path = DataFilePath("screenshot", ".png");
  if (path.empty()) return {};
  int32_t width = 0;
  int32_t height = 0;
  SDL_GetWindowSizeInPixels(window_, &width, &height);
  const int32_t scale = Screens(width, height).player.scale;
  int64_t tick = 0;
  const device::DisplayImage image = session_->ShotPicture(&tick);
  std::string error;
  if (!WriteFileBytes(
          path, EncodePngRgb(image.width * scale, image.height * scale, ScaledRgb(image, scale)),
          &error)) {
    std::fprintf(stderr, "leapwick: cannot save the screenshot: %s\n", error.c_str());
    return {};
  }
  std::fprintf(stderr, "leapwick: screenshot saved to %s\n", path.c_str());
  events_.push_back(HostEvent::Noted("screenshot saved to " + path));
  const size_t slash = path.rfind('/');
  session_->RecordShot(tick, path.substr(slash + 1, path.size() - slash - 1 - 4));
  return path;
}

namespace {

// The session a window plays, for the ways out that skip the loop's end: Xlib ends the process
// with exit() when the display's connection is lost.
Session* gPlaying = nullptr;

void StoreAtExit() {
  if (gPlaying == nullptr) return;
  Session* session = std::exchange(gPlaying, nullptr);
  std::string error;
  if (!session->Finish(&error) && !error.empty())
    std::fprintf(stderr, "leapwick: %s\n", error.c_str());
}

// SDL's handler for SIGTERM, which asks the loop to quit at its next turn.
void (*gSdlQuitHandler)(int) = nullptr;

// SDL's handler quits only on SIGINT and SIGTERM and passes over any other signal: the others
// are handed to it as SIGTERM.
void QuitAsOnSigterm(int) {
  gSdlQuitHandler(SIGTERM);
}

// The signals that end a window by default end it the way closing it does, so the session is
// stored; a closed pipe is not an ending at all.
void QuitOnEndingSignals() {
  struct sigaction sdl {};
  if (sigaction(SIGTERM, nullptr, &sdl) != 0 || (sdl.sa_flags & SA_SIGINFO) != 0 ||
      sdl.sa_handler == SIG_DFL || sdl.sa_handler == SIG_IGN)
    return;
  gSdlQuitHandler = sdl.sa_handler;
  struct sigaction quit {};
  quit.sa_handler = QuitAsOnSigterm;
  sigemptyset(&quit.sa_mask);
  for (int signal : {SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2}) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
      sigaction(signal, &quit, nullptr);
  }
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int RunWindowHost(const HostOptions& options, RimHeader* module) {
  InteractivePlay play;
  Session& session = play.session;
  // Storing twice is harmless: the second finds the handheld off.
  struct Playing {
    explicit Playing(Session* session) { gPlaying = session; }
    ~Playing() { gPlaying = nullptr; }
  } playing(&session);
  if (!PrepareInteractive(options, HostKind::Window, module, &play)) return 2;
  std::string error;
  int status = 0;
  {
    AudioOutput audio;
    WindowHost host(options, &session, &audio);
    if (!host.Open(&error)) {
      if (options.host == HostKind::Auto) {
        // The display named in the environment cannot be used: the terminal still can.
        std::fprintf(stderr, "leapwick: %s; playing in the terminal\n", error.c_str());
        session.Finish(&error);
        return RunHost(HostKind::Terminal, options, module);
      }
      std::fprintf(stderr, "leapwick: %s\n", error.c_str());
      return 2;
    }
    audio.SetVolume(host.Volume());
    QuitOnEndingSignals();
    static const bool atExit = std::atexit(StoreAtExit) == 0;
    (void)atExit;
    // The stored picture first, then the handheld woken under it; the sound device opens once
    // the first picture is up (see Present).
    host.Step(0);
    if (!session.PowerOn(NowMs(), &error)) {
      std::fprintf(stderr, "leapwick: cannot start the module: %s\n", error.c_str());
      return 1;
    }
    status = host.Run();
    audio.FinishOpening();  // SDL's subsystems must not start and stop at the same time
    if (!host.SaveSettings(&error))
      std::fprintf(stderr, "leapwick: the window's settings are not kept: %s\n", error.c_str());
  }
  SDL_Quit();
  if (!session.Finish(&error)) {
    if (!error.empty()) std::fprintf(stderr, "leapwick: %s\n", error.c_str());
    return 1;
  }
  return status;
}
