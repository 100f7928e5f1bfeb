// Runs a body with a GameScreen on a powered virtual handheld (game font installed, settings
// store published), lets the clock run on, and keeps the display for the test to read.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "app/main_thread_setup.h"
#include "platform/device/device.h"
#include "platform/device/device_impl.h"
#include "platform/rim.h"

inline device::DisplayImage RunOnScreen(device::DeviceType type,
                                        std::function<void(GameScreen&)> body) {
  device::Device d(device::DeviceConfig{type, "", false});
  EXPECT_TRUE(d.PowerOnWithEntry([&body] {
    MainThreadGame game({.buildOptionsDatabase = true, .newInstallDefaults = false});
    body(game.screen);
    RimSleep(1 << 30);
  }));
  d.RunUntilTick(10000);
  device::DisplayImage image = d.ReadDisplay();
  d.PowerOff();
  return image;
}
