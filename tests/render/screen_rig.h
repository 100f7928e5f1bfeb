// Runs a body with a GameScreen on a powered virtual handheld (game font installed, settings
// store published), lets the clock run on, and keeps the display for the test to read.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "dialogs/settings_store.h"
#include "platform/device/device.h"
#include "platform/device/device_impl.h"
#include "platform/rim.h"
#include "platform/ui.h"
#include "play/game_screen.h"
#include "render/game_font.h"

inline device::DisplayImage RunOnScreen(device::DeviceType type,
                                        std::function<void(GameScreen&)> body) {
  device::Device d(device::DeviceConfig{type, device::ClockMode::Virtual, "", false});
  EXPECT_TRUE(d.PowerOnWithEntry([&body] {
    BuildOptionsDatabase();
    int32_t first = DbFirstRec(OptionsDatabase->handle);
    if (first < 0) first = -1;
    SettingsStore store(OptionsDatabase, first);
    Settings = &store;
    UiApplication application;
    UiFont font(&GameFont);
    application.InstallFont(0, &font);
    application.InstallFont(1, &font);
    application.StartApplication();
    GameScreen screen(&application);
    body(screen);
    RimSleep(1 << 30);
  }));
  d.RunUntilTick(10000);
  device::DisplayImage image = d.ReadDisplay();
  d.PowerOff();
  return image;
}
