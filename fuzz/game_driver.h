// A whole game on a virtual handheld, driven by a stream of thumb-wheel and key events, with the
// device's and the object lists' invariants checked after every tick. Shared by the game's fuzz
// target and the soak.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/device/device.h"

class GameScreen;

namespace gamedriver {

struct Step {
  int32_t waitTicks = 0;  // device ticks to run before the event
  bool hasEvent = false;
  device::InputEvent event;
};

// Turns arbitrary bytes into steps: two bytes a step, the first the event, the second the wait
// (short mostly, now and then seconds, so that levels play on and sequences run out).
std::vector<Step> StepsFromBytes(const uint8_t* data, size_t size);

class GameDriver {
 public:
  // Powers on the device with the game: the settings stored first when given. With ownMemory the
  // handheld's memory is its device's, so that points of play can be kept and resumed.
  GameDriver(device::DeviceType type, int music, int sounds, bool ownMemory = false);
  ~GameDriver();
  GameDriver(const GameDriver&) = delete;
  GameDriver& operator=(const GameDriver&) = delete;

  // Runs `ticks` device ticks one at a time, checking after each; then posts the event.
  // False with the first broken invariant in *why.
  bool Run(const Step& step, std::string* why);
  int64_t NowTick() const { return device_.NowTick(); }
  device::Device& Device() { return device_; }

  // The states of the game's objects that must hold between any two ticks. Empty when all hold,
  // otherwise what is broken. Reads the game screen of the driver's device (call only while
  // every device thread is blocked).
  std::string CheckGame() const;
  // The level being played (1 to 3), or 0 while the title, a dialog or the home screen is shown.
  int32_t PlayingLevel() const;

  // A moment of play to go on from, as often as wished (ownMemory only).
  struct Point {
    device::Snapshot snapshot;
    GameScreen* screen = nullptr;
  };
  bool Keep(Point* into) const;
  // Puts the handheld back to `from`, pending input included; the checks go on from there.
  bool Resume(const Point& from);

 private:
  bool CheckDevice(std::string* why);

  device::Device device_;
  GameScreen* screen_ = nullptr;  // the running game's screen, while the device is on
  size_t tones_ = 0;
  uint64_t displayChanges_ = 0;
  bool displayChecked_ = false;
  int64_t lastCheckMs_ = 0;
};

}  // namespace gamedriver
