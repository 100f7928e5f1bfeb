// Start-up through the module header: the entry registers the application, the main thread
// publishes the settings (first-run switches on an empty database) and shows the title at once.
#include <gtest/gtest.h>

#include <cstring>

#include "app/app_entry.h"
#include "dialogs/settings_store.h"
#include "platform/device/device.h"
#include "platform/module.h"
#include "render/pictures.h"

namespace {

bool DisplayShows(const device::DisplayImage& image, const Bitmap& picture) {
  return image.width == picture.width && image.height == picture.height &&
         std::memcmp(image.pixels.data(), picture.Data(), image.pixels.size()) == 0;
}

struct StartUp {
  device::DeviceType type;
  bool preset;  // a database from an earlier start: music on, sounds off
  uint8_t music, sounds;
};

TEST(StartUp, ShowsTheTitleAndWritesTheFirstRunSwitchesOnlyOnAnEmptyDatabase) {
  const StartUp cases[] = {
      {device::DeviceType::Large, false, 0, 1},
      {device::DeviceType::Small, false, 0, 1},
      {device::DeviceType::Large, true, 1, 0},
  };
  for (const StartUp& c : cases) {
    device::Device d(device::DeviceConfig{c.type, "", false});
    if (c.preset) {
      d.PresetRecord("LeapwickOptions", MusicSwitchId, {1});
      d.PresetRecord("LeapwickOptions", SoundsSwitchId, {0});
    }
    std::string error;
    ASSERT_TRUE(d.PowerOn(&RimModuleHeader, &error)) << error;
    d.RunUntilTick(50);
    EXPECT_TRUE(ModuleInitialised());
    // Every device thread is blocked now: the store can be read from here.
    ASSERT_NE(Settings, nullptr);
    EXPECT_EQ(Settings->ReadSwitch(MusicSwitchId), c.music);
    EXPECT_EQ(Settings->ReadSwitch(SoundsSwitchId), c.sounds);
    // The title is on the display before any input.
    const Bitmap& title =
        c.type == device::DeviceType::Small ? TitlePictureSmall : TitlePictureLarge;
    EXPECT_TRUE(DisplayShows(d.ReadDisplay(), title)) << static_cast<int>(c.type);
    d.PowerOff();
    EXPECT_EQ(ModuleEntry(nullptr, 0, nullptr), 1);
    EXPECT_FALSE(ModuleInitialised());
  }
}

}  // namespace
