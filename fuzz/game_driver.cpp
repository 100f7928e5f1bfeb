// The game driver: the game's own main thread, except that it publishes its screen so that the
// invariants can be read between ticks, on a device that the driver advances tick by tick.
#include "fuzz/game_driver.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "app/app_entry.h"
#include "dialogs/settings_store.h"
#include "host/common/settings_database.h"
#include "platform/device/device_impl.h"
#include "platform/device/device_testing.h"
#include "play/game_screen.h"

namespace gamedriver {
namespace {

// Where each device's main thread publishes its screen: the driver's, found by the device that
// runs it, as several drivers may be on in one process.
std::vector<std::pair<const device::DeviceImpl*, GameScreen**>>& Publishers() {
  static auto* publishers = new std::vector<std::pair<const device::DeviceImpl*, GameScreen**>>;
  return *publishers;
}

// The module's own main thread, with the screen published.
void DriverMain() {
  GameScreen** published = nullptr;
  for (const auto& [device, into] : Publishers()) {
    if (device == device::CurrentDevice()) published = into;
  }
  RunMainThread(published);
}

std::string Fail(const char* list, const char* what, int32_t value) {
  char text[160];
  std::snprintf(text, sizeof text, "%s: %s (%d)", list, what, value);
  return text;
}

// Count within the array, the one slot that always stays free, no empty slot in use, and
// ascending x where nothing but the scroll moves the objects.
// ASan still checks every read; UBSan's check of each object's dynamic type is left out, as it
// cost more than the rest of the walk and a freed object is ASan's to find.
#if defined(__clang__)
__attribute__((no_sanitize("vptr")))
#endif
std::string
CheckList(const char* name, const ObjectList& list, bool ordered) {
  if (list.capacity == 0) {
    if (list.count != 0 || list.items != nullptr)
      return Fail(name, "entries without storage", list.count);
    return {};
  }
  if (list.items == nullptr) return Fail(name, "capacity without storage", list.capacity);
  if (list.count < 0 || list.count > list.capacity - 1)
    return Fail(name, "count out of range", list.count);
  // One pass, each object read once: this runs for every list after every tick.
  GameObject* const* items = list.items.get();
  int32_t previousX = INT32_MIN;
  for (int32_t i = 0; i < list.count; ++i) {
    const GameObject* object = items[i];
    if (object == nullptr) return Fail(name, "empty slot in use", i);
    if (ordered) {
      const int32_t x = object->x;
      if (x < previousX) return Fail(name, "x order broken at", i);
      previousX = x;
    }
  }
  return {};
}

}  // namespace

std::vector<Step> StepsFromBytes(const uint8_t* data, size_t size) {
  static const device::InputEvent kEvents[] = {
      {device::InputKind::RollDown, 0}, {device::InputKind::RollDown, 0},
      {device::InputKind::RollDown, 0}, {device::InputKind::RollUp, 0},
      {device::InputKind::Click, 0},    {device::InputKind::Click, 0},
      {device::InputKind::Key, ' '},    {device::InputKind::Key, 'P'},
      {device::InputKind::Key, 'p'},    {device::InputKind::Key, 27},
      {device::InputKind::Key, 8},      {device::InputKind::Key, 'y'},
      {device::InputKind::Key, 'n'},    {device::InputKind::Home, 0},
      {device::InputKind::Key, 'x'},
  };
  std::vector<Step> steps;
  for (size_t i = 0; i + 1 < size; i += 2) {
    Step s;
    const uint8_t e = data[i];
    const uint8_t w = data[i + 1];
    s.waitTicks = w < 240 ? w % 24 : (w - 239) * 150;
    s.hasEvent = e < 240;
    s.event = kEvents[e % std::size(kEvents)];
    steps.push_back(s);
  }
  return steps;
}

int32_t GameDriver::PlayingLevel() const {
  return screen_ != nullptr && screen_->playState.playing == 1 ? screen_->level : 0;
}

#if defined(__clang__)
__attribute__((no_sanitize("vptr")))  // as in CheckList
#endif
std::string
GameDriver::CheckGame() const {
  if (screen_ == nullptr) return {};
  const GameScreen& s = *screen_;
  for (auto [name, list, ordered] :
       {std::tuple{"terrain", &s.terrain, true}, std::tuple{"scenery", &s.scenery, true},
        std::tuple{"enemies", &s.enemies, false}, std::tuple{"lifts", &s.lifts, true}}) {
    std::string broken = CheckList(name, *list, ordered);
    if (!broken.empty()) return broken;
  }
  const PlayState& p = s.playState;
  if (p.firstVisible < 0) return Fail("play", "firstVisible below 0", p.firstVisible);
  if (s.terrain.count > 0) {
    if (p.firstVisible > p.visibleEnd)
      return Fail("play", "firstVisible past visibleEnd", p.firstVisible);
    if (p.firstVisible > s.terrain.count)
      return Fail("play", "firstVisible past count", p.firstVisible);
    // A broken brick leaves visibleEnd where it was; every scan stops at count.
    if (p.visibleEnd > s.terrain.capacity)
      return Fail("play", "visibleEnd past the array", p.visibleEnd);
    bool found = false;
    for (int32_t i = 0; i < s.terrain.count && !found; ++i) {
      found = s.terrain.items[i] == p.flagPole;
    }
    if (!found) return Fail("play", "flagPole not in terrain", s.terrain.count);
  }
  if (s.level != 0) {
    if (s.level < 1 || s.level > 3) return Fail("play", "level", s.level);
    if (s.heroWidth != 12 || s.heroHeight != 16) return Fail("play", "hero size", s.heroWidth);
  }
  if (s.lives < 0 || s.lives > 3) return Fail("play", "lives", s.lives);
  if (p.playing != 0 && p.playing != 1) return Fail("play", "playing", p.playing);
  if (p.pendingMove < 0 || p.pendingMove > 2) return Fail("play", "pendingMove", p.pendingMove);
  return {};
}

GameDriver::GameDriver(device::DeviceType type, int music, int sounds, bool ownMemory)
    : device_(device::DeviceConfig{type, "", false, ownMemory}) {
  Publishers().emplace_back(&device::ImplForTests(device_), &screen_);
  if (music >= 0) device_.PresetRecord(kOptionsDatabase, MusicSwitchId, {uint8_t(music)});
  if (sounds >= 0) device_.PresetRecord(kOptionsDatabase, SoundsSwitchId, {uint8_t(sounds)});
  device_.PowerOnWithEntry([] {
    BuildOptionsDatabase();
    device::CurrentDevice()->RegisterApplication("Leapwick", nullptr, DriverMain, 24048);
  });
  device_.RunUntilTick(0);
}

GameDriver::~GameDriver() {
  device_.PowerOff();
  std::erase_if(Publishers(), [this](const auto& entry) { return entry.second == &screen_; });
  screen_ = nullptr;
  if (!device_.Config().ownMemory) Settings = nullptr;
}

bool GameDriver::Keep(Point* into) const {
  into->screen = screen_;
  return device_.TakeSnapshot(&into->snapshot);
}

bool GameDriver::Resume(const Point& from) {
  if (!device_.RestoreSnapshot(from.snapshot)) return false;
  screen_ = from.screen;
  // The tone log restarts with the tones sounding then; the display's count is the handheld's.
  tones_ = device_.ToneCount();
  displayChanges_ = device_.DisplayChanges();
  displayChecked_ = false;
  lastCheckMs_ = device_.NowMs();
  return true;
}

bool GameDriver::CheckDevice(std::string* why) {
  const uint64_t changes = device_.DisplayChanges();
  if (changes < displayChanges_) {
    *why = "display change count went back";
    return false;
  }
  // The picture is read (a copy) only when it changed since the last check.
  if (changes != displayChanges_ || !displayChecked_) {
    const device::DisplayImage image = device_.ReadDisplay();
    const device::DisplaySize size = device::DisplaySizeOf(device_.Config().type);
    if (image.width != size.width || image.height != size.height ||
        image.pixels.size() != static_cast<size_t>(image.width * ColumnBytes(image.height))) {
      *why = "display size " + std::to_string(image.width) + "x" + std::to_string(image.height);
      return false;
    }
    displayChecked_ = true;
  }
  displayChanges_ = changes;
  const int64_t now = device_.NowMs();
  // A tone is logged at the instant it starts: after the previous check, not after now.
  if (device_.ToneCount() != tones_) {
    for (const device::Tone& t : device_.TonesSince(tones_)) {
      if (t.startMs > now || t.startMs < lastCheckMs_ || t.frequency <= 0 || t.lengthMs < 0) {
        *why = "tone " + std::to_string(t.frequency) + " Hz at " + std::to_string(t.startMs);
        return false;
      }
    }
    tones_ = device_.ToneCount();
  }
  lastCheckMs_ = now;
  return true;
}

bool GameDriver::Run(const Step& step, std::string* why) {
  const int64_t end = device_.NowTick() + step.waitTicks;
  while (device_.NowTick() < end) {
    // Between two instants where something is due nothing runs, so the state after each tick
    // in between is the one already checked: go straight to the tick of the next instant.
    int64_t next = end;
    const int64_t due = device_.NextEventMs();
    if (due >= 0) next = std::min(end, std::max(device_.NowTick() + 1, (due + 9) / 10));
    device_.RunUntilTick(next);
    if (device_.NowTick() != next) {
      *why =
          "the clock is at " + std::to_string(device_.NowTick()) + ", not " + std::to_string(next);
      return false;
    }
    if (!CheckDevice(why)) return false;
    *why = CheckGame();
    if (!why->empty()) return false;
  }
  if (step.hasEvent) device_.PostInputAtTick(device_.NowTick() + 1, step.event);
  return true;
}

}  // namespace gamedriver
