// Runs game code on a powered virtual handheld, as the application's thread would, with the
// game's settings store published and a game screen built.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "app/main_thread_setup.h"
#include "dialogs/settings_store.h"
#include "platform/device/device.h"
#include "platform/rim.h"

class DeviceRig {
 public:
  explicit DeviceRig(device::DeviceType type = device::DeviceType::Large)
      : device(device::DeviceConfig{type, "", false}) {}
  ~DeviceRig() { device.PowerOff(); }

  void Switches(uint8_t music, uint8_t sounds) {
    device.PresetRecord("LeapwickOptions", MusicSwitchId, {music});
    device.PresetRecord("LeapwickOptions", SoundsSwitchId, {sounds});
  }

  // Runs `body` on the device and lets the virtual clock go on to `untilTick`. The store and the
  // screen stay alive until power-off, for the sound threads that may still be playing.
  void Run(std::function<void(GameScreen&)> body, int64_t untilTick = 100000) {
    ASSERT_TRUE(device.PowerOnWithEntry([body] {
      MainThreadGame game({.buildOptionsDatabase = true, .newInstallDefaults = false});
      body(game.screen);
      RimSleep(1 << 30);
    }));
    device.RunUntilTick(untilTick);
  }

  // Ticks since power-on, read from a device thread.
  int64_t Now() const { return device.NowMs() / 10; }

  // Whether timer 1 is running: its tick arrives before a 30-tick watchdog on timer 2.
  static bool TimerRunning() {
    RimSetTimer(2, 30, 0);
    Message m;
    for (;;) {
      RimGetMessage(&m);
      if (m.device != kDeviceTimer) continue;
      RimKillTimer(2);
      return m.subMessage == 1;
    }
  }

  device::Device device;
};
