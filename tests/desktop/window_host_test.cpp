// The window host on SDL's dummy video driver and dummy audio driver: the picture in the
// window against the device's display, the key table and the key file, the held-roll repeat,
// freezing on focus loss, the controls panel, rescaling on resize, the settings it keeps, the
// screenshot, and quitting.
#include <gtest/gtest.h>

#if LEAPWICK_WINDOW_HOST

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/config/host_config.h"
#include "host/config/host_settings.h"
#include "host/config/roll_repeat.h"
#include "host/host_main.h"
#include "host/session/session_options.h"
#include "host/window/controls_overlay.h"
#include "host/window/lcd_view.h"
#include "host/window/window_host.h"
#include "host/window/window_place.h"
#include "platform/module.h"
#include "tests/host/png_reader.h"
#include "tests/support/pbm_picture.h"
#include "tests/support/stand_in_module.h"

namespace {

TEST(RollRepeat, RollsAtOnceThenEvery50MsWhileHeld) {
  RollRepeat repeat;
  device::InputKind roll;
  ASSERT_TRUE(repeat.Press(1, device::InputKind::RollDown, 1000, &roll));
  EXPECT_EQ(roll, device::InputKind::RollDown);
  EXPECT_FALSE(repeat.Press(1, device::InputKind::RollDown, 1010, &roll));  // desktop repeat
  EXPECT_FALSE(repeat.Due(1049, &roll));
  EXPECT_EQ(repeat.Deadline(), 1050);
  EXPECT_TRUE(repeat.Due(1050, &roll));
  EXPECT_FALSE(repeat.Due(1050, &roll));
  // A second key held on top takes over; releasing it goes back to the first.
  ASSERT_TRUE(repeat.Press(2, device::InputKind::RollUp, 1060, &roll));
  EXPECT_EQ(roll, device::InputKind::RollUp);
  EXPECT_TRUE(repeat.Due(1110, &roll));
  EXPECT_EQ(roll, device::InputKind::RollUp);
  repeat.Release(2);
  EXPECT_TRUE(repeat.Due(1160, &roll));
  EXPECT_EQ(roll, device::InputKind::RollDown);
  // A stall gives one roll, not a burst.
  EXPECT_TRUE(repeat.Due(5000, &roll));
  EXPECT_FALSE(repeat.Due(5000, &roll));
  EXPECT_EQ(repeat.Deadline(), 5050);
  // A roll a little late keeps the schedule; one 30 ms late starts it again from itself, so
  // the next is a whole period after it, not 20 ms.
  struct Late {
    int64_t at, next;
  };
  for (const Late late : {Late{5055, 5100}, Late{5130, 5180}, Late{5180, 5230}}) {
    SCOPED_TRACE(late.at);
    EXPECT_TRUE(repeat.Due(late.at, &roll));
    EXPECT_FALSE(repeat.Due(late.next - 1, &roll));
    EXPECT_EQ(repeat.Deadline(), late.next);
  }
  repeat.Release(1);
  EXPECT_FALSE(repeat.Due(9000, &roll));
  EXPECT_EQ(repeat.Deadline(), -1);
}

TEST(WindowPlace, AKeptFrameStaysWholeOnADisplayThatExists) {
  // Two displays side by side, the second lower and smaller; the frame is 400 x 300.
  const std::vector<PlaceRect> displays{{0, 0, 1280, 800}, {1280, 200, 1024, 600}};
  struct Case {
    int32_t x, y;  // kept
    int32_t placedX, placedY;
  };
  const Case cases[] = {
      {100, 50, 100, 50},      // whole on the first: as kept
      {1400, 300, 1400, 300},  // whole on the second
      {1000, 700, 880, 500},   // mostly off the bottom right of the first: pulled back on
      {1100, 100, 880, 100},   // across both, more on the first
      {1250, 400, 1280, 400},  // across both, more on the second
      {3000, 300, 1904, 300},  // right of everything: the nearest display, the second
      {-900, -900, 0, 0},      // a display to the top left that went away
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
    const PlaceRect placed = PlaceOnDisplays({c.x, c.y, 400, 300}, displays);
    EXPECT_EQ(placed.x, c.placedX);
    EXPECT_EQ(placed.y, c.placedY);
    EXPECT_EQ(placed.width, 400);
  }
  // Larger than its display: its top left on it.
  const PlaceRect big = PlaceOnDisplays({1500, 100, 2000, 2000}, displays);
  EXPECT_EQ(big.x, 1280);
  EXPECT_EQ(big.y, 200);
  // The frame of a client area, by the borders the window manager draws.
  const PlaceRect frame = FrameOf(321, 120, 640, 640, FrameBorders{20, 1, 1, 1});
  EXPECT_EQ(frame.x, 320);
  EXPECT_EQ(frame.y, 100);
  EXPECT_EQ(frame.width, 642);
  EXPECT_EQ(frame.height, 661);
}

TEST(LcdView, PaintsScaledAndClippedToThePicture) {
  device::DisplayImage image;
  image.width = 4;
  image.height = 2;
  image.pixels = {0x1, 0x0, 0x2, 0x0};  // (0, 0) and (2, 1) black
  constexpr int32_t kWidth = 9;
  constexpr int32_t kHeight = 5;
  // A window too small for the whole picture at 3x: it is cut at the right and the bottom.
  LcdPlacement place;
  place.x = 1;
  place.y = 1;
  place.width = 12;
  place.height = 6;
  place.scale = 3;
  std::vector<uint32_t> pixels(kWidth * kHeight, 7);
  PaintScaled(image, place, 0, 1, reinterpret_cast<uint8_t*>(pixels.data()), kWidth * 4, kWidth,
              kHeight);
  std::string picture;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) picture += char('0' + pixels[size_t(y * kWidth + x)]);
    picture += '\n';
  }
  EXPECT_EQ(picture,
            "777777777\n"
            "711100000\n"
            "711100000\n"
            "711100000\n"
            "700000011\n");
}

TEST(LcdView, ScalesByWholeNumbersAndCentres) {
  struct Case {
    int32_t width, height, lcdWidth, lcdHeight, scale, x, y;
  };
  const Case cases[] = {
      {500, 300, 160, 160, 1, 170, 70},  // 320 > 300: the height allows 1x only
      {700, 400, 160, 160, 2, 190, 40},   {500, 400, 160, 160, 2, 90, 40},
      {320, 320, 160, 160, 2, 0, 0},       // exactly 2x
      {319, 320, 160, 160, 1, 79, 80},     // a pixel short of it
      {1920, 1016, 160, 160, 6, 480, 28},  // a full-HD desktop less its panels
      {1920, 1016, 132, 65, 14, 36, 53},  {500, 300, 132, 65, 3, 52, 52},
      {100, 100, 160, 160, 1, 0, 0},  // smaller than 1x: the top left corner at 1x
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    EXPECT_EQ(LargestScale(c.width, c.height, c.lcdWidth, c.lcdHeight), c.scale);
    const LcdPlacement place = PlaceLcd(c.width, c.height, c.lcdWidth, c.lcdHeight);
    EXPECT_EQ(place.scale, c.scale);
    EXPECT_EQ(place.x, c.x);
    EXPECT_EQ(place.y, c.y);
    EXPECT_EQ(place.width, c.lcdWidth * c.scale);
    EXPECT_EQ(place.height, c.lcdHeight * c.scale);
  }
}

TEST(LcdView, ARaceFitsBothScreensTheGhostsOneScaleSmaller) {
  const RaceShapes large{160, 160, 160, 160, 60, 10};
  const RaceShapes small{132, 65, 132, 65, 60, 10};
  struct Case {
    const char* what;
    RaceShapes shapes;
    int32_t width, height;
    int32_t scale, ghostScale;
    bool across;
    int32_t playerX, playerY, ghostX, ghostY;
    bool caption;
  };
  const Case cases[] = {
      // 6x would fit the player alone; 4x and 3x with the gap of 16 px are 1136 wide.
      {"desktop", large, 1280, 1016, 4, 3, true, 72, 188, 72 + 640 + 16, 188, true},
      {"small display", small, 1000, 400, 4, 3, true, 30, 70, 30 + 528 + 16, 70, true},
      // Higher than wide: below, centred under the player, the caption under it.
      {"tall", large, 480, 1000, 3, 2, false, 0, 88, 80, 88 + 480 + 12, true},
      // The caption goes before the screens shrink for it.
      {"tall, no room for the caption", large, 480, 812, 3, 2, false, 0, 0, 80, 492, false},
      // At 1x and 2x the ghost is as large as the player's.
      {"square", large, 500, 500, 1, 1, false, 170, 82, 170, 82 + 164, true},
      {"too small for both", large, 200, 200, 1, 1, false, 20, 0, 20, 164, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RaceLayout race = PlaceRace(c.width, c.height, c.shapes);
    EXPECT_EQ(race.player.scale, c.scale);
    EXPECT_EQ(race.ghost.scale, c.ghostScale);
    EXPECT_EQ(race.player.width, c.shapes.lcdWidth * c.scale);
    EXPECT_EQ(race.ghost.height, c.shapes.ghostHeight * c.ghostScale);
    EXPECT_EQ(race.player.x, c.playerX);
    EXPECT_EQ(race.player.y, c.playerY);
    EXPECT_EQ(race.ghost.x, c.ghostX);
    EXPECT_EQ(race.ghost.y, c.ghostY);
    EXPECT_EQ(race.caption.width > 0, c.caption);
    if (c.caption) {
      EXPECT_GE(race.caption.y, race.ghost.y + race.ghost.height);  // under the ghost
      EXPECT_LE(race.caption.y + race.caption.height, c.height);
      EXPECT_LE(race.caption.width, race.ghost.width);
    }
    // What a window of the layout's own size shows is the same layout, at its top left.
    const RaceLayout own = RaceAtScale(c.shapes, c.scale, c.across);
    EXPECT_EQ(own.player.scale, c.scale);
    EXPECT_EQ(own.width, race.width);
  }
}

TEST(ControlsOverlay, WrapsToTheWidthAndDrawsInTheSystemFont) {
  EXPECT_EQ(WrapLines({"Right, Down, Wheel Down: roll the wheel down", "F1: show"}, 20),
            (std::vector<std::string>{"Right, Down, Wheel", "  Down: roll the", "  wheel down",
                                      "F1: show"}));
  EXPECT_EQ(WrapLines({"abcdefghijklmnopqrstuvwxyz"}, 10),
            (std::vector<std::string>{"abcdefghij", "  klmnopqr", "  stuvwxyz"}));
  const device::DisplayImage picture = TextPicture({"I", "II"}, 1);
  EXPECT_EQ(picture.width, 2 * 5 + 2);
  EXPECT_EQ(picture.height, 2 * 8 + 2);
  int32_t ink = 0;
  for (int32_t y = 0; y < picture.height; ++y) {
    for (int32_t x = 0; x < picture.width; ++x) ink += picture.Pixel(x, y);
  }
  int32_t oneI = 0;
  const device::DisplayImage single = TextPicture({"I"}, 0);
  for (int32_t y = 0; y < single.height; ++y) {
    for (int32_t x = 0; x < single.width; ++x) oneI += single.Pixel(x, y);
  }
  EXPECT_GT(oneI, 0);
  EXPECT_EQ(ink, 3 * oneI);  // three glyphs, and nothing in the margin
  for (int32_t x = 0; x < picture.width; ++x) EXPECT_FALSE(picture.Pixel(x, 0));
  // The panel fits nine tenths of the window, at a whole scale, centred.
  const ControlsPanel panel = PlaceControls({"Leapwick's controls", "F1: show these"}, 480, 480);
  EXPECT_EQ(panel.place.scale, 2);  // the largest that leaves 40 columns
  EXPECT_EQ(panel.place.x, (480 - panel.place.width) / 2);
  EXPECT_LE(panel.place.width, 480 * 9 / 10);
}

// In a window too small for all the controls (the small display's, 1x and 3x) they come in
// pages that each fit, and every line is on one of them; where they fit, one page as they are.
TEST(ControlsOverlay, PagesHoldEveryLineWhereTheWindowIsTooSmall) {
  const std::vector<std::string> lines =
      ControlsText(KeyBindings::Defaults(), KeyPlace::Window, true);
  EXPECT_EQ(ControlsPages(lines, 480, 480), (std::vector<std::vector<std::string>>{lines}));
  for (const auto& [width, height] : {std::pair{132, 65}, std::pair{396, 195}}) {
    SCOPED_TRACE(width);
    const std::vector<std::vector<std::string>> pages = ControlsPages(lines, width, height);
    ASSERT_GT(pages.size(), 1u);
    std::string all;
    for (const std::vector<std::string>& page : pages) {
      const ControlsPanel panel = PlaceControls(page, width, height);
      EXPECT_LE(panel.place.height, height * 9 / 10);
      EXPECT_LE(panel.place.width, width);
      for (const std::string& line : page) all += line + " ";
    }
    // Every word of every line, wrapped or not, in order.
    size_t at = 0;
    for (const std::string& line : lines) {
      if (line.empty() || line == "Any key goes back to the game") continue;
      std::istringstream split(line);
      for (std::string word; split >> word;) {
        at = all.find(word, at);
        ASSERT_NE(at, std::string::npos) << word;
      }
    }
    EXPECT_NE(pages.back().back().find("Page " + std::to_string(pages.size()) + "/"),
              std::string::npos);
  }
}

TEST(WindowKeyNames, AreSdlsOwn) {
  // The window looks keys up by the name SDL gives them, so every name the key file accepts
  // must be SDL's own spelling of a key, or a button the window names itself.
  for (const std::string& name : NamedKeys(KeyPlace::Window)) {
    if (name.find("Button") != std::string::npos || name.rfind("Wheel", 0) == 0) continue;
    const SDL_Keycode key = SDL_GetKeyFromName(name.c_str());
    EXPECT_NE(key, SDLK_UNKNOWN) << name;
    EXPECT_EQ(std::string(SDL_GetKeyName(key)), name);
  }
  for (const std::string& name : NamedKeys(KeyPlace::Controller)) {
    if (name.rfind("stick", 0) == 0) continue;
    EXPECT_NE(SDL_GameControllerGetButtonFromString(name.c_str()), SDL_CONTROLLER_BUTTON_INVALID)
        << name;
  }
}

class WindowHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // A dummy window never has the focus, and SDL drops controller events without it.
    setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
    dataDir_ = ::testing::TempDir() + "leapwick_window_" + std::to_string(getpid());
    options_.dataDir = dataDir_;
    // The keys and the window's settings of the test's own, not the player's.
    setenv("XDG_CONFIG_HOME", (dataDir_ + "-config").c_str(), 1);
    configDir_ = dataDir_ + "-config/leapwick";
    std::filesystem::remove_all(configDir_);
    options_.scale = 3;
    options_.record = dataDir_ + "-record.txt";
  }

  void Start(const RimHeader* module = StandInModule()) {
    std::string error;
    SessionSetup setup;
    ASSERT_TRUE(
        InteractiveSetup(options_, HostKind::Window, module, &replay_, &setup, &error, &race_))
        << error;
    ASSERT_TRUE(session_.Prepare(setup, &error)) << error;
    host_ = std::make_unique<WindowHost>(options_, &session_, &audio_);
    ASSERT_TRUE(host_->Open(&error)) << error;
    std::string notice;
    ASSERT_TRUE(audio_.Open(&notice)) << notice;
    ASSERT_TRUE(session_.PowerOn(int64_t(SDL_GetTicks64()), &error)) << error;
    // The stand-in draws its first picture at power-on (the window's first present may come
    // before it, blank); a busy machine may take a while to get there.
    const auto start = std::chrono::steady_clock::now();
    while (session_.Device().DisplayChanges() == 0 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
      host_->Step(10);
    }
    ASSERT_GT(session_.Device().DisplayChanges(), 0u);
    host_->Step(0);
    ASSERT_GT(host_->Presented(), 0u);
  }

  void TearDown() override {
    host_.reset();
    std::string error;
    EXPECT_TRUE(session_.Finish(&error)) << error;
    SDL_Quit();
    // What the test made goes with it.
    std::filesystem::remove_all(dataDir_);
    std::filesystem::remove_all(dataDir_ + "-config");
    std::filesystem::remove(dataDir_ + "-record.txt");
  }

  void Push(const SDL_Event& event) {
    SDL_Event copy = event;
    SDL_PushEvent(&copy);
  }
  void Key(SDL_Keycode key, bool down, uint16_t mod = 0, uint8_t repeat = 0) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.keysym.sym = key;
    event.key.keysym.mod = mod;
    event.key.repeat = repeat;
    Push(event);
  }
  void Text(const char* text) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    std::snprintf(event.text.text, sizeof event.text.text, "%s", text);
    Push(event);
  }
  void WindowEvent(uint8_t which) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = which;
    Push(event);
  }
  // Handles the events pushed so far, steps until `ticks` ticks later, waits until the device
  // (which may lag behind the real clock) has handled every instant up to there, and presents.
  void Settle(int64_t ticks = 5) {
    host_->Step(0);
    const int64_t until = session_.Device().NowTick() + ticks;
    while (session_.Device().NowTick() < until) host_->Step(5);
    host_->Step(0);
  }
  std::string Recorded() const { return session_.RecordedText(); }

  // The LCD pixels of a 3 x 3 screenshot, row by row, true where dark (the middle of each).
  static std::vector<bool> ShotPixels(const std::string& path) {
    std::ifstream png(path, std::ios::binary);
    const Png shot = ReadPng(std::vector<uint8_t>((std::istreambuf_iterator<char>(png)),
                                                  std::istreambuf_iterator<char>()));
    EXPECT_EQ(shot.width, 480u);
    EXPECT_EQ(shot.height, 480u);
    if (shot.rows.size() != size_t(480 * (1 + 480 * 3))) return {};
    std::vector<bool> pixels(160 * 160);
    for (int32_t y = 0; y < 160; ++y) {
      for (int32_t x = 0; x < 160; ++x) {
        const size_t at = size_t(y * 3 + 1) * (1 + 480 * 3) + 1 + size_t(x * 3 + 1) * 3;
        const uint32_t rgb =
            uint32_t(shot.rows[at]) << 16 | uint32_t(shot.rows[at + 1]) << 8 | shot.rows[at + 2];
        pixels[size_t(y * 160 + x)] = rgb == kLcdDark;  // rows unfiltered
      }
    }
    return pixels;
  }

  // What the player got is the file; it must be what the finished recording replays to at the
  // shot's tick, however far the device lagged behind the real clock or moved on meanwhile.
  void ExpectTheRecordingReplaysToTheShot(const std::string& path) {
    const std::string name = path.substr(path.rfind('/') + 1, path.size() - path.rfind('/') - 5);
    EXPECT_NE(Recorded().find(" shot " + name + "\n"), std::string::npos) << Recorded();
    HostOptions headless;
    headless.host = HostKind::Headless;
    headless.script = options_.record;
    headless.frames = dataDir_;
    headless.dataDir = dataDir_;  // where the recorded saves keep their slots
    ASSERT_EQ(RunHeadlessHost(headless, StandInModule()), 0) << Recorded();
    const std::optional<PbmPicture> picture = ReadPbmFile(dataDir_ + "/" + name + ".pbm");
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->width, 160);
    ASSERT_EQ(picture->height, 160);
    const std::vector<bool> shown = ShotPixels(path);
    ASSERT_EQ(shown.size(), size_t(160 * 160));
    int wrong = 0;
    for (int32_t y = 0; y < 160; ++y) {
      for (int32_t x = 0; x < 160; ++x) {
        if (picture->At(x, y) != shown[size_t(y * 160 + x)]) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << Recorded();
  }

  // The colour at the middle of LCD pixel (x, y) in the window.
  uint32_t WindowPixel(int32_t x, int32_t y) {
    SDL_Surface* surface = SDL_GetWindowSurface(host_->Window());
    const LcdPlacement place = PlaceLcd(surface->w, surface->h, 160, 160);
    return SurfacePixel(place.x + x * place.scale + place.scale / 2,
                        place.y + y * place.scale + place.scale / 2);
  }

  void WriteConfig(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(configDir_);
    std::ofstream(configDir_ + "/" + name) << text;
  }
  std::vector<std::string> RecordedEvents() const {
    const std::string text = Recorded();
    std::vector<std::string> events;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string line = text.substr(at, end - at);
      if (!line.empty() && line[0] >= '0' && line[0] <= '9')
        events.push_back(line.substr(line.find(' ') + 1));
    }
    return events;
  }
  // The colour of the window's pixel (x, y).
  uint32_t SurfacePixel(int32_t x, int32_t y) {
    SDL_Surface* surface = SDL_GetWindowSurface(host_->Window());
    const uint8_t* at = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch +
                        x * surface->format->BytesPerPixel;
    uint32_t pixel = 0;
    std::memcpy(&pixel, at, surface->format->BytesPerPixel);
    uint8_t r, g, b;
    SDL_GetRGB(pixel, surface->format, &r, &g, &b);
    return uint32_t(r) << 16 | uint32_t(g) << 8 | b;
  }

  HostOptions options_;
  std::string dataDir_;
  std::string configDir_;
  Script replay_;
  Script race_;
  Session session_;
  AudioOutput audio_;
  std::unique_ptr<WindowHost> host_;
};

TEST_F(WindowHostTest, ShowsTheDisplayScaledInLcdColours) {
  Start();
  Settle();
  // The picture the window was last given, unless the stand-in's blinking square changed it
  // meanwhile: then again.
  device::DisplayImage image;
  for (uint64_t changes = ~uint64_t(0); changes != session_.Device().DisplayChanges();) {
    changes = session_.Device().DisplayChanges();
    host_->Step(0);
    image = session_.Device().ReadDisplay();
  }
  ASSERT_TRUE(image.Pixel(8, 8));  // the stand-in's square
  int wrong = 0;
  for (int32_t y = 0; y < 160; y += 3) {
    for (int32_t x = 0; x < 160; x += 3) {
      if (WindowPixel(x, y) != (image.Pixel(x, y) ? kLcdDark : kLcdPale)) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  int32_t width = 0;
  int32_t height = 0;
  SDL_GetWindowSize(host_->Window(), &width, &height);
  EXPECT_EQ(width, 480);
  EXPECT_EQ(height, 480);
}

TEST_F(WindowHostTest, InputTableReachesTheDeviceAndTheRecording) {
  Start();
  Key(SDLK_RIGHT, true);
  Key(SDLK_RIGHT, true, 0, 1);  // the desktop's own repeat adds nothing
  Key(SDLK_RIGHT, false);
  Key(SDLK_RETURN, true);
  Key(SDLK_RETURN, false);
  Text("p");
  Text("P");
  Text(" ");
  Text("\xc3\xa9");       // no such key on the handheld
  Key(SDLK_SPACE, true);  // comes as text, not twice
  Key(SDLK_ESCAPE, true);
  Key(SDLK_BACKSPACE, true);
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = -1;
  Push(wheel);
  wheel.wheel.y = 1;
  Push(wheel);
  SDL_Event button{};
  button.type = SDL_MOUSEBUTTONDOWN;
  button.button.button = SDL_BUTTON_LEFT;
  Push(button);
  Key(SDLK_F10, true);
  Settle();
  EXPECT_EQ(RecordedEvents(),
            (std::vector<std::string>{"down", "click", "key p", "key P", "key space", "key esc",
                                      "key bksp", "down", "up", "click", "home"}))
      << Recorded();
}

TEST_F(WindowHostTest, GameControllerRollsClicksAndKeys) {
  Start();
  const int index = SDL_JoystickAttachVirtual(
      SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
  ASSERT_GE(index, 0) << SDL_GetError();
  SDL_Joystick* joystick = nullptr;
  const auto start = std::chrono::steady_clock::now();
  while (joystick == nullptr &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
    host_->Step(5);
    joystick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
  }
  ASSERT_NE(joystick, nullptr) << "the host did not open the controller";
  // Each change is seen by the host before the next one.
  auto button = [&](SDL_GameControllerButton which, bool down) {
    SDL_JoystickSetVirtualButton(joystick, which, down ? 1 : 0);
    host_->Step(5);
  };
  button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
  button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
  button(SDL_CONTROLLER_BUTTON_A, true);
  button(SDL_CONTROLLER_BUTTON_A, false);
  button(SDL_CONTROLLER_BUTTON_START, true);
  button(SDL_CONTROLLER_BUTTON_START, false);
  button(SDL_CONTROLLER_BUTTON_BACK, true);
  button(SDL_CONTROLLER_BUTTON_BACK, false);
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, -30000);
  host_->Step(5);
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, -12000);  // still held
  host_->Step(5);
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, 0);
  host_->Step(5);
  Settle();
  SDL_JoystickDetachVirtual(index);
  const std::string text = Recorded();
  std::vector<std::string> events;
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = text.substr(at, end - at);
    if (!line.empty() && line[0] >= '0' && line[0] <= '9') {
      events.push_back(line.substr(line.find(' ') + 1));
    }
  }
  // The stick may have been held long enough for a repeat; the first roll comes at once.
  ASSERT_GE(events.size(), 5u) << text;
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 5),
            (std::vector<std::string>{"down", "click", "key P", "key esc", "up"}))
      << text;
  for (size_t i = 5; i < events.size(); ++i) EXPECT_EQ(events[i], "up") << text;
}

TEST_F(WindowHostTest, HeldRollRepeatsAndFocusLossFreezes) {
  Start();
  // The ticks of the recorded rolls up.
  auto ups = [this] {
    std::vector<int64_t> ticks;
    const std::string text = Recorded();
    for (size_t at = text.find(" up\n"); at != std::string::npos; at = text.find(" up\n", at + 1)) {
      ticks.push_back(std::stoll(text.substr(text.rfind('\n', at) + 1)));
    }
    return ticks;
  };
  // Held until it repeated three times; on a busy machine that may take longer than 150 ms,
  // as a stalled loop gives one roll rather than a burst.
  Key(SDLK_LEFT, true);
  const auto start = std::chrono::steady_clock::now();
  while (ups().size() < 4 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
    host_->Step(5);
  }
  const int64_t heldMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
  Key(SDLK_LEFT, false);
  Settle();
  const std::vector<int64_t> held = ups();
  ASSERT_GE(held.size(), 4u) << Recorded();
  // At once, then every 50 ms at most (2 ms for SDL's clock against the test's).
  EXPECT_LE(held.size(), size_t(1 + (heldMs + 2) / 50)) << heldMs << " ms\n" << Recorded();
  // Released: no more rolls.
  Settle(12);
  EXPECT_EQ(ups(), held) << Recorded();

  WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  host_->Step(0);
  EXPECT_TRUE(host_->Frozen());
  const int64_t frozenAt = session_.Device().NowMs();
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_LE(session_.Device().NowMs(), frozenAt + 1);
  WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  host_->Step(0);
  EXPECT_FALSE(host_->Frozen());
  Settle(2);
  EXPECT_GT(session_.Device().NowMs(), frozenAt);
}

// F2 stands the clock and F3 plays one game tick at a time, with the sound off; what is pressed
// meanwhile is recorded where it reached the handheld, so the recording replays to the screenshot.
// F4 slows the clock, F8 held runs it four times as fast, Ctrl+I shows the inputs at the foot.
TEST_F(WindowHostTest, FrameAdvanceSpeedAndTheInputDisplay) {
  Start();
  Key(SDLK_F2, true);
  Key(SDLK_F2, false);
  host_->Step(0);
  ASSERT_TRUE(session_.FrameAdvancing());
  EXPECT_FALSE(session_.RealTime());
  const int64_t stood = session_.NowTick();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  host_->Step(0);
  EXPECT_EQ(session_.NowTick(), stood);
  Key(SDLK_RIGHT, true);
  Key(SDLK_RIGHT, false);
  Key(SDLK_F3, true);
  host_->Step(0);
  EXPECT_EQ(session_.NowTick(), (stood / 10 + 1) * 10);
  EXPECT_NE(Recorded().find(std::to_string(stood + 1) + " down\n"), std::string::npos)
      << Recorded();
  const std::string shot = host_->Screenshot();

  Key(SDLK_i, true, KMOD_LCTRL);
  host_->Step(0);
  EXPECT_TRUE(host_->ShowingInputs());
  // The strip over the LCD's foot: its rule pale on the dark band, the roll's box lit pale.
  EXPECT_EQ(WindowPixel(80, 160 - 11), kLcdPale);
  EXPECT_EQ(WindowPixel(80, 160 - 5), kLcdDark);

  Key(SDLK_F2, true);
  host_->Step(0);
  EXPECT_FALSE(session_.FrameAdvancing());
  Key(SDLK_F4, true);
  host_->Step(0);
  EXPECT_EQ(session_.Speed(), 2);
  EXPECT_EQ(session_.Note(), "speed: 1/2 of real time");
  Key(SDLK_F8, true);
  host_->Step(0);
  EXPECT_EQ(session_.Speed(), Session::kFastSpeed);
  Key(SDLK_F8, false);
  host_->Step(0);
  EXPECT_EQ(session_.Speed(), 2);
  std::string error;
  ASSERT_TRUE(session_.Finish(&error)) << error;
  ExpectTheRecordingReplaysToTheShot(shot);
}

TEST_F(WindowHostTest, F11AndAltEnterToggleFullScreen) {
  Start();
  Key(SDLK_F11, true);
  host_->Step(0);
  EXPECT_TRUE(host_->Fullscreen());
  // Notes show over the picture, where they are seen in full screen too: a dark band along the
  // LCD's foot, under pale letters.
  ASSERT_FALSE(session_.Device().ReadDisplay().Pixel(80, 159));
  Key(SDLK_F5, true);
  host_->Step(0);
  EXPECT_EQ(session_.Note(), "saved in slot 1");
  EXPECT_EQ(WindowPixel(80, 159), kLcdDark);
  Key(SDLK_RETURN, true, KMOD_LALT);
  host_->Step(0);
  EXPECT_FALSE(host_->Fullscreen());
  EXPECT_EQ(Recorded().find("click"), std::string::npos);  // Alt+Enter is not a click
}

// With --race the ghost's screen stands beside the player's, its dark pixels grey: its start
// picture until the player starts a game, then its run. The window's size is not kept as a game's.
TEST_F(WindowHostTest, ARaceShowsTheGhostBesideThePlayer) {
  options_.race = "fastest";
  Start(&RimModuleHeader);
  ASSERT_NE(session_.Ghost(), nullptr);
  int32_t width = 0;
  int32_t height = 0;
  SDL_GetWindowSize(host_->Window(), &width, &height);
  const RaceLayout screens = host_->Screens(width, height);
  EXPECT_EQ(screens.player.scale, 3);
  EXPECT_EQ(screens.ghost.scale, 2);
  EXPECT_GE(screens.ghost.x, screens.player.x + screens.player.width);  // to the right
  EXPECT_EQ(width, screens.width);  // the window is as large as both
  // Wrong pixels of `image` in the screen at `place`, read in the middle of each.
  auto wrong = [&](const LcdPlacement& place, const device::DisplayImage& image, uint32_t dark) {
    int32_t count = 0;
    for (int32_t y = 0; y < image.height; y += 2) {
      for (int32_t x = 0; x < image.width; x += 2) {
        const uint32_t shown = SurfacePixel(place.x + x * place.scale + place.scale / 2,
                                            place.y + y * place.scale + place.scale / 2);
        count += shown != (image.Pixel(x, y) ? dark : kLcdPale);
      }
    }
    return count;
  };
  Settle();
  const device::DisplayImage start = session_.GhostPicture();
  ASSERT_EQ(start.width, 160);
  EXPECT_EQ(wrong(screens.ghost, start, kGhostDark), 0);
  EXPECT_EQ(wrong(screens.player, session_.Picture(), kLcdDark), 0);
  // The caption under the ghost: ink in the bezel there.
  ASSERT_GT(screens.caption.width, 0);
  int32_t ink = 0;
  for (int32_t x = screens.caption.x; x < screens.caption.x + screens.caption.width; ++x)
    for (int32_t y = screens.caption.y; y < screens.caption.y + screens.caption.height; ++y)
      ink += SurfacePixel(x, y) == kLcdDark;
  EXPECT_GT(ink, 0);

  // Two clicks start a game; the ghost runs from then on.
  const uint64_t serial = session_.GhostSerial();
  Key(SDLK_RETURN, true);
  Key(SDLK_RETURN, false);
  Settle(10);
  Key(SDLK_RETURN, true);
  Key(SDLK_RETURN, false);
  const auto begun = std::chrono::steady_clock::now();
  while (session_.GhostSerial() == serial &&
         std::chrono::steady_clock::now() - begun < std::chrono::seconds(30)) {
    host_->Step(10);
  }
  ASSERT_NE(session_.GhostSerial(), serial);
  host_->Step(0);
  const device::DisplayImage running = session_.GhostPicture();
  EXPECT_NE(running, start);
  EXPECT_EQ(wrong(screens.ghost, running, kGhostDark), 0);
  EXPECT_EQ(host_->CurrentSettings().large, WindowSize{});
}

TEST_F(WindowHostTest, PresentsOnlyWhenTheDisplayChanged) {
  Start();
  Settle();
  const uint64_t changes = session_.Device().DisplayChanges();
  const uint64_t presented = host_->Presented();
  for (int i = 0; i < 5; ++i) host_->Step(5);
  if (session_.Device().DisplayChanges() == changes) {
    EXPECT_EQ(host_->Presented(), presented);
  }
  Key(SDLK_DOWN, true);
  Key(SDLK_DOWN, false);
  Settle();
  EXPECT_GT(host_->Presented(), presented);
}

TEST_F(WindowHostTest, ScreenshotIsAScaledPngInTheDataDirectory) {
  Start();
  Settle();
  const std::string path = host_->Screenshot();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.rfind(dataDir_ + "/leapwick-", 0), 0u) << path;
  std::ifstream file(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 24u);
  EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");
  const uint32_t width = uint32_t(bytes[16]) << 24 | bytes[17] << 16 | bytes[18] << 8 | bytes[19];
  EXPECT_EQ(width, 480u);
  EXPECT_NE(host_->Screenshot(), path);  // a second one in the same second gets its own name
}

#ifdef LEAPWICK_VIDEO
TEST_F(WindowHostTest, ShiftF12RecordsAVideoOfPlayUntilItIsPressedAgain) {
  Start();
  Settle();
  Key(SDLK_F12, true, KMOD_LSHIFT);
  Key(SDLK_F12, false, KMOD_LSHIFT);
  host_->Step(0);
  ASSERT_TRUE(host_->RecordingVideo());
  const int64_t from = session_.NowMs();
  Key(SDLK_RIGHT, true);
  Key(SDLK_RIGHT, false);
  Settle(50);
  const int64_t ms = session_.NowMs() - from;
  const std::string path = host_->ToggleVideo();
  ASSERT_FALSE(path.empty());
  EXPECT_FALSE(host_->RecordingVideo());
  EXPECT_EQ(path.rfind(dataDir_ + "/leapwick-", 0), 0u) << path;
  if (std::system("command -v ffprobe > /dev/null 2>&1") != 0) GTEST_SKIP() << "no ffprobe";
  // Both streams last as long as the session ran while it recorded, at the window's scale.
  const std::string probe = dataDir_ + "/probe.txt";
  ASSERT_EQ(
      std::system(("ffprobe -v error -show_entries stream=codec_name,width:stream_tags=DURATION "
                   "-of csv=p=0 '" +
                   path + "' > '" + probe + "'")
                      .c_str()),
      0);
  std::ifstream in(probe);
  std::stringstream text;
  text << in.rdbuf();
  char duration[64];
  std::snprintf(duration, sizeof duration, "00:00:%02lld.%03lld000000",
                static_cast<long long>(ms / 10 * 10 / 1000),
                static_cast<long long>(ms / 10 * 10 % 1000));
  EXPECT_EQ(text.str(), "ffv1,480," + std::string(duration) + "\nflac," + duration + "\n");
}
#endif

TEST_F(WindowHostTest, ARecordedScreenshotReplaysHeadlessToTheSamePicture) {
  Start();
  Key(SDLK_RIGHT, true);
  Key(SDLK_RIGHT, false);
  Text("t");
  Key(SDLK_RETURN, true);
  Settle();
  // What the player got is the file; it must be what the replay shows at the recorded tick,
  // however far the device lags behind the real clock or moves on while the file is written.
  const std::string path = host_->Screenshot();
  ASSERT_FALSE(path.empty());
  const std::vector<bool> shown = ShotPixels(path);
  ASSERT_EQ(shown.size(), size_t(160 * 160));
  EXPECT_FALSE(shown[8 * 160 + 8]);  // the roll moved the square before the shot
  EXPECT_TRUE(shown[8 * 160 + 12]);
  std::string error;
  ASSERT_TRUE(session_.Finish(&error)) << error;
  ExpectTheRecordingReplaysToTheShot(path);
}

TEST_F(WindowHostTest, CtrlQQuits) {
  Start();
  Key(SDLK_q, true, KMOD_LCTRL);
  EXPECT_FALSE(host_->Step(100));
  EXPECT_TRUE(RecordedEvents().empty()) << Recorded();
}

TEST_F(WindowHostTest, F1ShowsTheControlsOverThePictureUntilAKey) {
  Start();
  Settle();
  SDL_Surface* surface = SDL_GetWindowSurface(host_->Window());
  auto middleRow = [&] {
    std::vector<uint32_t> row;
    for (int32_t x = 0; x < surface->w; ++x) row.push_back(SurfacePixel(x, surface->h / 2));
    return row;
  };
  const std::vector<uint32_t> picture = middleRow();
  Key(SDLK_F1, true);
  Key(SDLK_F1, false);
  host_->Step(0);
  EXPECT_TRUE(host_->ShowingControls());
  EXPECT_TRUE(host_->Frozen());  // the handheld waits while the player reads
  surface = SDL_GetWindowSurface(host_->Window());
  // The panel is dark with pale letters, wider than the picture is dark there.
  int32_t dark = 0;
  for (int32_t x = 0; x < surface->w; ++x) dark += SurfacePixel(x, surface->h / 2) == kLcdDark;
  EXPECT_GT(dark, surface->w / 2);
  EXPECT_NE(middleRow(), picture);
  // Any key ends it, and does nothing else: a roll, the key's text, a click.
  Key(SDLK_SPACE, true);
  Text(" ");
  Key(SDLK_SPACE, false);
  host_->Step(0);
  EXPECT_FALSE(host_->ShowingControls());
  EXPECT_FALSE(host_->Frozen());
  EXPECT_EQ(middleRow(), picture);  // the picture back as it was
  Key(SDLK_F1, true);
  SDL_Event button{};
  button.type = SDL_MOUSEBUTTONDOWN;
  button.button.button = SDL_BUTTON_LEFT;
  Push(button);
  Key(SDLK_RIGHT, true);  // after the click ended it: a roll
  Key(SDLK_RIGHT, false);
  Settle();
  EXPECT_EQ(RecordedEvents(), (std::vector<std::string>{"down"})) << Recorded();
}

// A note hides no play: on the large display it covers the banner's place along the foot whole
// (93 pixels from x 33), on the small one it runs along the top; the rest stays as it was.
TEST_F(WindowHostTest, ANoteCoversTheBannerWholeOrRunsAlongTheTop) {
  struct Case {
    device::DeviceType type;
    int32_t width, height;
  };
  for (const Case c :
       {Case{device::DeviceType::Large, 160, 160}, Case{device::DeviceType::Small, 132, 65}}) {
    SCOPED_TRACE(c.width);
    options_.device = c.type;
    options_.deviceGiven = true;
    Start();
    Settle();
    auto lcd = [&] {
      SDL_Surface* surface = SDL_GetWindowSurface(host_->Window());
      const LcdPlacement place = PlaceLcd(surface->w, surface->h, c.width, c.height);
      std::vector<uint32_t> pixels;
      for (int32_t y = 0; y < c.height; ++y)
        for (int32_t x = 0; x < c.width; ++x)
          pixels.push_back(SurfacePixel(place.x + x * place.scale + place.scale / 2,
                                        place.y + y * place.scale + place.scale / 2));
      return pixels;
    };
    const std::vector<uint32_t> before = lcd();
    Key(SDLK_F5, true);
    Key(SDLK_F5, false);
    Settle();
    ASSERT_EQ(session_.Note(), "saved in slot 1");
    const std::vector<uint32_t> during = lcd();
    const bool large = c.type == device::DeviceType::Large;
    // The box's outer frame line: the foot's last row or the top's first, dark.
    const int32_t edge = large ? c.height - 1 : 0;
    int32_t from = c.width, to = -1;
    for (int32_t x = 0; x < c.width; ++x) {
      if (during[size_t(edge * c.width + x)] != kLcdDark) continue;
      from = std::min(from, x);
      to = std::max(to, x);
    }
    if (large) {
      EXPECT_LE(from, 33);
      EXPECT_GE(to, 33 + 93 - 1);
    } else {
      EXPECT_LT(from, to);
    }
    // Away from the box (20 rows of it at most, the stand-in's blinking square left out) nothing
    // changed.
    int32_t changed = 0;
    for (int32_t y = 0; y < c.height; ++y) {
      const bool box = large ? y >= c.height - 20 : y < 20;
      for (int32_t x = 24; x < c.width && !box; ++x)
        changed += during[size_t(y * c.width + x)] != before[size_t(y * c.width + x)];
    }
    EXPECT_EQ(changed, 0);
    TearDown();
    SetUp();
  }
}

TEST_F(WindowHostTest, F1InASmallWindowTurnsItsPagesWithDownAndUp) {
  options_.device = device::DeviceType::Small;
  options_.deviceGiven = true;
  options_.scale = 3;
  Start();
  Settle();
  SDL_Surface* surface = SDL_GetWindowSurface(host_->Window());
  const size_t pages = ControlsPages(ControlsText(KeyBindings::Defaults(), KeyPlace::Window, false),
                                     surface->w, surface->h)
                           .size();
  ASSERT_GT(pages, 1u);
  auto panel = [&] {
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < surface->h; y += 2)
      for (int32_t x = 0; x < surface->w; x += 2) pixels.push_back(SurfacePixel(x, y));
    return pixels;
  };
  Key(SDLK_F1, true);
  Key(SDLK_F1, false);
  host_->Step(0);
  const std::vector<uint32_t> first = panel();
  for (size_t page = 1; page < pages; ++page) {
    Key(SDLK_DOWN, true);
    Key(SDLK_DOWN, false);
    host_->Step(0);
    EXPECT_TRUE(host_->ShowingControls()) << page;
    EXPECT_NE(panel(), first) << page;
  }
  Key(SDLK_UP, true);  // back a page, and forward again
  Key(SDLK_UP, false);
  Key(SDLK_DOWN, true);
  Key(SDLK_DOWN, false);
  host_->Step(0);
  EXPECT_TRUE(host_->ShowingControls());
  Key(SDLK_DOWN, true);  // past the last: back to the game, and the key does nothing else
  Key(SDLK_DOWN, false);
  Settle();
  EXPECT_FALSE(host_->ShowingControls());
  EXPECT_EQ(RecordedEvents(), std::vector<std::string>{}) << Recorded();
}

TEST(ControlsText, NamesEveryKeyThatMattersInTheWindowAndTheTerminal) {
  struct Case {
    KeyPlace place;
    std::vector<std::string> lines;  // each must be in the text
  };
  const Case cases[] = {
      {KeyPlace::Window,
       {"Space leaps", "P pauses", "Escape leaves", "Ctrl+Q: quit", "F1: show these controls",
        "F5: save", "F9: load", "F6: the previous slot", "F7: the next slot",
        "Tab: rewind while held", "F10: the Home key", "Right, Down, Wheel Down: roll down"}},
      {KeyPlace::Terminal,
       {"Space leaps", "P pauses", "Escape leaves", "Ctrl+Q: quit", "Ctrl+C: quit",
        "F5, Ctrl+S: save", "F9, Ctrl+L: load", "F6: the previous slot",
        "F7, Ctrl+N: the next slot", "Ctrl+R: rewind while held", "Ctrl+O: the Home key"}},
  };
  for (const Case& c : cases) {
    std::string text;
    for (const std::string& line : ControlsText(KeyBindings::Defaults(), c.place, false))
      text += line + "\n";
    for (const std::string& line : c.lines)
      EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(text.find("window:"), std::string::npos) << text;  // nothing of another host's
  }
}

TEST_F(WindowHostTest, TheTitleTellsOfF1UntilItIsPressedAndHowToQuitOnTheHomeScreen) {
  Start();
  Settle();
  auto title = [&] { return std::string(SDL_GetWindowTitle(host_->Window())); };
  EXPECT_EQ(title(), "Leapwick - F1: controls");
  Key(SDLK_F10, true);  // the Home key: the handheld's home screen in front
  Key(SDLK_F10, false);
  Settle();
  EXPECT_EQ(title(), "Leapwick - home screen; Ctrl+Q quits Leapwick - F1: controls");
  Key(SDLK_F1, true);
  Key(SDLK_F1, false);
  Key(SDLK_ESCAPE, true);  // ends the controls
  Key(SDLK_ESCAPE, false);
  Settle();
  EXPECT_EQ(title(), "Leapwick - home screen; Ctrl+Q quits Leapwick");
  Key(SDLK_RETURN, true);  // the stand-in back in front
  Key(SDLK_RETURN, false);
  Settle();
  EXPECT_EQ(title(), "Leapwick");
}

TEST_F(WindowHostTest, TheKeyFileRebindsKeysAndTakesTheirText) {
  WriteConfig("keys.conf",
              "[window]\nJ = roll-down\nRight = none\nF2 = key esc\nSpace = click\n"
              "[controller]\nb = home\n");
  Start();
  Key(SDLK_j, true);
  Text("j");  // J rolls; its text is not typed
  Key(SDLK_j, false);
  Key(SDLK_RIGHT, true);  // does nothing now
  Key(SDLK_RIGHT, false);
  Key(SDLK_F2, true);
  Key(SDLK_SPACE, true);
  Text(" ");
  Text("k");                          // an unbound key types
  Key(SDLK_LEFT, true, KMOD_LSHIFT);  // a modifier the table does not name: the key's own
  Key(SDLK_LEFT, false);
  Settle();
  EXPECT_EQ(RecordedEvents(), (std::vector<std::string>{"down", "key esc", "click", "key k", "up"}))
      << Recorded();
}

TEST_F(WindowHostTest, ResizingRescalesToTheLargestWholeScaleAndCentres) {
  Start();
  Settle();
  struct Case {
    int32_t width, height, scale;
  };
  for (const Case c : {Case{500, 300, 1}, Case{700, 400, 2}, Case{1000, 700, 4}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    SDL_SetWindowSize(host_->Window(), c.width, c.height);
    host_->Step(0);
    const int32_t left = (c.width - 160 * c.scale) / 2;
    const int32_t top = (c.height - 160 * c.scale) / 2;
    // Bezel just outside the picture's corners, LCD colours just inside.
    EXPECT_EQ(SurfacePixel(left - 1, top), kLcdBezel);
    EXPECT_EQ(SurfacePixel(left + 160 * c.scale, top + 160 * c.scale - 1), kLcdBezel);
    EXPECT_NE(SurfacePixel(left, top), kLcdBezel);
    EXPECT_NE(SurfacePixel(left + 160 * c.scale - 1, top + 160 * c.scale - 1), kLcdBezel);
    if (c.width > 160 * c.scale + 2 * left + 1) ADD_FAILURE() << "not centred";
    EXPECT_EQ(host_->CurrentSettings().large.scale, c.scale);
  }
}

TEST_F(WindowHostTest, RemembersItsSizeFullScreenAndVolumeBetweenRuns) {
  options_.scale = 0;
  WriteConfig("settings.conf",
              "large-window-width = 500\nlarge-window-height = 300\nsmall-window-width = 400\n"
              "small-window-height = 200\nvolume = 40\n");
  Start();
  int32_t width = 0;
  int32_t height = 0;
  SDL_GetWindowSize(host_->Window(), &width, &height);
  EXPECT_EQ(width, 500);
  EXPECT_EQ(height, 300);
  SDL_SetWindowSize(host_->Window(), 700, 400);
  Key(SDLK_DOWN, true, KMOD_LCTRL);
  Key(SDLK_DOWN, false, KMOD_LCTRL);
  Key(SDLK_F11, true);
  host_->Step(0);
  EXPECT_NE(std::string(SDL_GetWindowTitle(host_->Window())).find("volume 30 %"),
            std::string::npos);
  EXPECT_EQ(audio_.Volume(), 30);
  std::string error;
  ASSERT_TRUE(host_->SaveSettings(&error)) << error;
  std::vector<std::string> warnings;
  const HostSettings stored = LoadHostSettings(configDir_, &warnings);
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(stored.large, (WindowSize{700, 400, 2}));  // the size out of full screen
  EXPECT_EQ(stored.small, (WindowSize{400, 200, 0}));  // the other display's is left alone
  EXPECT_TRUE(stored.fullscreen);
  EXPECT_EQ(stored.volume, 30);
  EXPECT_TRUE(RecordedEvents().empty()) << Recorded();  // Ctrl+Down is not a roll
}

TEST_F(WindowHostTest, EachDisplayOpensAtItsOwnSize) {
  // After a large game at 640 x 640, the small display opens at a scale that fits its shape,
  // not in the large one's square.
  options_.scale = 0;
  options_.device = device::DeviceType::Small;
  WriteConfig("settings.conf", "large-window-width = 640\nlarge-window-height = 640\n");
  Start();
  int32_t width = 0;
  int32_t height = 0;
  SDL_GetWindowSize(host_->Window(), &width, &height);
  const int32_t scale = width / 132;
  EXPECT_EQ(width, 132 * scale);
  EXPECT_EQ(height, 65 * scale);
  std::string error;
  ASSERT_TRUE(host_->SaveSettings(&error)) << error;
  std::vector<std::string> warnings;
  const HostSettings stored = LoadHostSettings(configDir_, &warnings);
  EXPECT_EQ(stored.large, (WindowSize{640, 640, 0}));
  EXPECT_EQ(stored.small, (WindowSize{width, height, scale}));
}

TEST_F(WindowHostTest, AScreenshotSaysWhereInTheTitle) {
  Start();
  Key(SDLK_F12, true);
  host_->Step(0);
  const std::string title = SDL_GetWindowTitle(host_->Window());
  EXPECT_EQ(title.rfind("Leapwick - screenshot saved to " + dataDir_ + "/leapwick-", 0), 0u)
      << title;
}

TEST_F(WindowHostTest, ClosingTheWindowEndsTheLoop) {
  Start();
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  Push(quit);
  EXPECT_FALSE(host_->Step(100));
}

}  // namespace

#endif

TEST_F(WindowHostTest, F5SavesF9LoadsF6F7ChooseTheSlotAndTabRewinds) {
  Start();
  Key(SDLK_RIGHT, true);
  Key(SDLK_RIGHT, false);
  Settle();
  const std::vector<uint8_t> saved = session_.Device().ReadDisplay().pixels;
  Key(SDLK_F5, true);
  Settle();
  EXPECT_TRUE(std::filesystem::exists(dataDir_ + "/slot-1.lws"));
  Key(SDLK_F7, true);
  Settle(1);
  EXPECT_NE(std::string(SDL_GetWindowTitle(host_->Window())).find("slot 2"), std::string::npos);
  for (int i = 0; i < 3; ++i) {
    Key(SDLK_RIGHT, true);
    Key(SDLK_RIGHT, false);
    Settle();
  }
  ASSERT_NE(session_.Device().ReadDisplay().pixels, saved);
  Key(SDLK_F9, true);  // slot 2 holds nothing: nothing changes
  Settle();
  EXPECT_NE(session_.Device().ReadDisplay().pixels, saved);
  Key(SDLK_F6, true);
  Key(SDLK_F9, true);
  Settle();
  EXPECT_EQ(session_.Device().ReadDisplay().pixels, saved);
  // The loaded handheld takes input at once.
  Key(SDLK_RIGHT, true);
  Key(SDLK_RIGHT, false);
  Settle();
  EXPECT_NE(session_.Device().ReadDisplay().pixels, saved);
  const int64_t before = session_.Device().NowTick();
  Key(SDLK_TAB, true);
  // The handheld stands still while the key is held; the window shows earlier pictures.
  for (int i = 0; i < 10; ++i) host_->Step(5);
  EXPECT_EQ(session_.Device().NowTick(), before);
  Key(SDLK_TAB, false);
  Settle(1);
  EXPECT_LT(session_.Device().NowTick(), before);
  const std::string text = Recorded();
  EXPECT_NE(text.find(" save 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" load 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" rewind "), std::string::npos) << text;
  // The recording, with its saves, loads and rewinds, replays headless to what was shown.
  const std::string path = host_->Screenshot();
  ASSERT_FALSE(path.empty());
  std::string error;
  ASSERT_TRUE(session_.Finish(&error)) << error;
  ExpectTheRecordingReplaysToTheShot(path);
}
