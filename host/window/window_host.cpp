// The window host: presents only when the device's display changed, and otherwise sleeps in
// SDL_WaitEventTimeout; the device's change listener pushes an event to wake it.
#include "host/window/window_host.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/audio/quiet_standard_error.h"
#include "host/common/host_main.h"
#include "host/common/picture_files.h"
#include "host/window/lcd_view.h"

namespace {

// Sources of held rolls: the arrow keys, the d-pad, the left stick.
enum : int32_t {
  kSourceRight = 1,
  kSourceDown,
  kSourceLeft,
  kSourceUp,
  kSourcePadRight,
  kSourcePadDown,
  kSourcePadLeft,
  kSourcePadUp,
  kSourceStick,
};

constexpr int16_t kStickPress = 16000;
constexpr int16_t kStickRelease = 8000;

int64_t NowMs() {
  return int64_t(SDL_GetTicks64());
}

bool MakeDirectories(const std::string& path) {
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    const std::string prefix = path.substr(0, at);
    if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

WindowHost::WindowHost(const HostOptions& options, InteractiveSession* session, AudioOutput* audio)
    : options_(options),
      session_(session),
      audio_(audio),
      lcdWidth_(session->Config().type == device::DeviceType::Large ? 160 : 132),
      lcdHeight_(session->Config().type == device::DeviceType::Large ? 160 : 65) {}

WindowHost::~WindowHost() {
  session_->Device().SetChangeListener(nullptr);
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
  wakeEvent_ = SDL_RegisterEvents(1);

  int32_t scale = options_.scale;
  if (scale <= 0) {
    SDL_Rect usable{0, 0, 640, 480};
    SDL_GetDisplayUsableBounds(0, &usable);
    // Room for the window's title bar and borders.
    scale = LargestScale(usable.w - 16, usable.h - 64, lcdWidth_, lcdHeight_);
  }
  window_ = SDL_CreateWindow("Leapwick", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             lcdWidth_ * scale, lcdHeight_ * scale, SDL_WINDOW_RESIZABLE);
  if (window_ == nullptr) {
    *error = std::string("cannot open a window: ") + SDL_GetError();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, lcdWidth_, lcdHeight_);
  // The picture is painted into the window's own surface: at ten pictures a second that costs
  // far less than a renderer where there is no GPU (Xvfb, remote X), and nothing on a desktop.
  if (SDL_GetWindowSurface(window_) == nullptr) {
    *error = std::string("cannot draw in the window: ") + SDL_GetError();
    return false;
  }
  SDL_StartTextInput();
  return true;
}

void WindowHost::Attach() {
  session_->Device().SetChangeListener([this] {
    // One wake-up event at a time is enough: the loop reads everything that changed.
    if (wakePending_.exchange(true)) return;
    SDL_Event event{};
    event.type = wakeEvent_;
    SDL_PushEvent(&event);
  });
}

bool WindowHost::Fullscreen() const {
  return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

void WindowHost::ToggleFullscreen() {
  SDL_SetWindowFullscreen(window_, Fullscreen() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  dirty_ = true;
}

void WindowHost::SetFrozen(bool frozen) {
  if (frozen == frozen_) return;
  frozen_ = frozen;
  repeat_.ReleaseAll();
  stickSide_ = 0;
  session_->Device().SetFrozen(frozen);
  audio_->SetPaused(frozen);
}

void WindowHost::Post(device::InputKind kind, int32_t character) {
  device::InputEvent event;
  event.kind = kind;
  event.character = character;
  session_->Post(event);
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

void WindowHost::HandleKey(const SDL_KeyboardEvent& key, bool down) {
  using device::InputKind;
  switch (key.keysym.sym) {
    case SDLK_RIGHT:
      return Roll(kSourceRight, InputKind::RollDown, down);
    case SDLK_DOWN:
      return Roll(kSourceDown, InputKind::RollDown, down);
    case SDLK_LEFT:
      return Roll(kSourceLeft, InputKind::RollUp, down);
    case SDLK_UP:
      return Roll(kSourceUp, InputKind::RollUp, down);
    default:
      break;
  }
  if (!down || key.repeat != 0) return;
  switch (key.keysym.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      if ((key.keysym.mod & KMOD_ALT) != 0) return ToggleFullscreen();
      return Post(InputKind::Click);
    case SDLK_ESCAPE:
      return Post(InputKind::Key, 27);
    case SDLK_BACKSPACE:
      return Post(InputKind::Key, 8);
    case SDLK_F10:
      return Post(InputKind::Home);
    case SDLK_F11:
      return ToggleFullscreen();
    case SDLK_F12:
      Screenshot();
      return;
    default:
      return;  // space, letters and digits come as text, in the keyboard's layout
  }
}

void WindowHost::HandleController(const SDL_Event& event) {
  using device::InputKind;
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
      const bool down = event.type == SDL_CONTROLLERBUTTONDOWN;
      switch (event.cbutton.button) {
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
          return Roll(kSourcePadRight, InputKind::RollDown, down);
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
          return Roll(kSourcePadDown, InputKind::RollDown, down);
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
          return Roll(kSourcePadLeft, InputKind::RollUp, down);
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
          return Roll(kSourcePadUp, InputKind::RollUp, down);
        default:
          break;
      }
      if (!down) return;
      switch (event.cbutton.button) {
        case SDL_CONTROLLER_BUTTON_A:  // the south button, whatever the controller prints on it
          return Post(InputKind::Click);
        case SDL_CONTROLLER_BUTTON_START:
          return Post(InputKind::Key, 'P');
        case SDL_CONTROLLER_BUTTON_BACK:
          return Post(InputKind::Key, 27);
        default:
          return;
      }
    }
    case SDL_CONTROLLERAXISMOTION: {
      if (event.caxis.axis != SDL_CONTROLLER_AXIS_LEFTX) return;
      const int16_t value = event.caxis.value;
      int32_t side = stickSide_;
      if (value >= kStickPress) side = 1;
      if (value <= -kStickPress) side = -1;
      if (value > -kStickRelease && value < kStickRelease) side = 0;
      if (side == stickSide_) return;
      repeat_.Release(kSourceStick);
      stickSide_ = side;
      if (side != 0) Roll(kSourceStick, side > 0 ? InputKind::RollDown : InputKind::RollUp, true);
      return;
    }
    default:
      return;
  }
}

void WindowHost::Handle(const SDL_Event& event) {
  if (event.type == wakeEvent_) {
    wakePending_.store(false);
    return;  // the round's end reads what changed
  }
  switch (event.type) {
    case SDL_QUIT:
      quit_ = true;
      return;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
          if (!options_.noFocusFreeze) SetFrozen(true);
          return;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          SetFrozen(false);
          return;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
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
      // Printable ASCII only: the handheld's keyboard has nothing else.
      const auto c = static_cast<unsigned char>(event.text.text[0]);
      if (c >= 0x20 && c < 0x7f && event.text.text[1] == '\0') Post(device::InputKind::Key, c);
      return;
    }
    case SDL_MOUSEWHEEL: {
      int32_t y = event.wheel.y;
      if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
      for (; y > 0; --y) Post(device::InputKind::RollUp);
      for (; y < 0; ++y) Post(device::InputKind::RollDown);
      return;
    }
    case SDL_MOUSEBUTTONDOWN:
      if (event.button.button == SDL_BUTTON_LEFT) Post(device::InputKind::Click);
      return;
    default:
      return HandleController(event);
  }
}

void WindowHost::Present() {
  const uint64_t changes = session_->Device().DisplayChanges();
  const bool changed = changes != shownChanges_;
  if (!changed && !dirty_) return;
  SDL_Surface* surface = SDL_GetWindowSurface(window_);  // a new one after every resize
  if (surface == nullptr) return;
  if (changed) {
    shownChanges_ = changes;
    image_ = session_->Device().ReadDisplay();
  }
  const LcdPlacement place = PlaceLcd(surface->w, surface->h, lcdWidth_, lcdHeight_);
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
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (dirty_) {
    SDL_UpdateWindowSurface(window_);
  } else {
    SDL_Rect lcd{place.x, place.y, std::min(place.width, surface->w - place.x),
                 std::min(place.height, surface->h - place.y)};
    SDL_UpdateWindowSurfaceRects(window_, &lcd, 1);
  }
  dirty_ = false;
  ++presented_;
}

int32_t WindowHost::WaitBound() const {
  int64_t bound = -1;
  const int64_t now = NowMs();
  if (repeat_.Deadline() >= 0) bound = std::max<int64_t>(0, repeat_.Deadline() - now);
  if (!frozen_) {
    // The device's own next event, as a bound in case a wake-up went missing; never a busy wait.
    const int64_t next = session_->Device().NextEventMs();
    if (next >= 0) {
      const int64_t wait = std::max<int64_t>(5, next - session_->Device().NowMs());
      bound = bound < 0 ? wait : std::min(bound, wait);
    }
  }
  return int32_t(std::min<int64_t>(bound, 1000000));
}

bool WindowHost::Step(int32_t timeoutMs) {
  SDL_Event event;
  const bool got =
      timeoutMs < 0 ? SDL_WaitEvent(&event) != 0 : SDL_WaitEventTimeout(&event, timeoutMs) != 0;
  if (got) {
    Handle(event);
    while (!quit_ && SDL_PollEvent(&event) != 0) Handle(event);
  }
  if (quit_) return false;
  PostDueRolls();
  Present();
  const size_t tones = session_->Device().ToneCount();
  if (tones != tonesPlayed_) {
    audio_->Play(session_->Device().TonesSince(tonesPlayed_), session_->Device().NowMs());
    tonesPlayed_ = tones;
  }
  return true;
}

int WindowHost::Run() {
  while (Step(WaitBound())) {
  }
  // For measurements (tools/measure_cpu.sh): how often the window was drawn.
  if (std::getenv("LEAPWICK_STATS") != nullptr) {
    std::fprintf(stderr, "leapwick: %llu frames presented in %lld ms\n",
                 static_cast<unsigned long long>(presented_),
                 static_cast<long long>(session_->Device().NowMs()));
  }
  return 0;
}

std::string WindowHost::Screenshot() {
  std::string directory = session_->Config().dataDir;
  if (directory.empty()) directory = DefaultDataDir();
  if (directory.empty()) directory = std::string(".");
  if (!MakeDirectories(directory)) {
    std::fprintf(stderr, "leapwick: cannot make %s for the screenshot\n", directory.c_str());
    return {};
  }
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string path = directory + "/leapwick-" + stamp + ".png";
  struct stat existing {};
  for (int i = 2; stat(path.c_str(), &existing) == 0; ++i) {
    path = directory + "/leapwick-" + stamp + "-" + std::to_string(i) + ".png";
  }
  int32_t width = 0;
  int32_t height = 0;
  SDL_GetWindowSizeInPixels(window_, &width, &height);
  const int32_t scale = LargestScale(width, height, lcdWidth_, lcdHeight_);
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
  const size_t slash = path.rfind('/');
  session_->RecordShot(tick, path.substr(slash + 1, path.size() - slash - 1 - 4));
  return path;
}

int RunWindowHost(const HostOptions& options, RimHeader* module) {
  InteractiveSession session;
  std::string error;
  if (!session.Prepare(options, HostKind::Window, &error)) {
    std::fprintf(stderr, "leapwick: %s\n", error.c_str());
    return 2;
  }
  int status = 0;
  {
    AudioOutput audio;
    WindowHost host(options, &session, &audio);
    if (!host.Open(&error)) {
      if (options.host == HostKind::Auto) {
        // The display named in the environment cannot be used: the terminal still can.
        std::fprintf(stderr, "leapwick: %s; playing in the terminal\n", error.c_str());
        return RunTerminalHost(options, module);
      }
      std::fprintf(stderr, "leapwick: %s\n", error.c_str());
      return 2;
    }
    audio.SetVolume(options.volume);
    if (!options.mute) {
      std::string notice;
      if (!audio.Open(&notice)) std::fprintf(stderr, "leapwick: %s\n", notice.c_str());
    }
    session.PowerOn(module);
    host.Attach();
    status = host.Run();
    session.Device().PowerOff();
  }
  SDL_Quit();
  if (!session.Finish(&error)) {
    if (!error.empty()) std::fprintf(stderr, "leapwick: %s\n", error.c_str());
    return 1;
  }
  return status;
}
