// The game screen's construction, ClearLevel, and freeing of level objects; the main menu that
// the platform's tests copy is the game's.
#include "play/game_screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>

#include "app/main_thread_setup.h"
#include "dialogs/settings_store.h"
#include "platform/device/device.h"
#include "tests/support/main_menu.h"

namespace {

// Runs `body` on the entry thread of a powered-on device of the given type, with the settings
// store in place and music off.
void OnDevice(device::DeviceType type, const std::function<void(UiApplication&)>& body) {
  device::Device d(device::DeviceConfig{.type = type});
  // Stored before power-on, so the switch is already in the database when the entry code opens it.
  d.PresetRecord("LeapwickOptions", MusicSwitchId, {0});
  d.PowerOnWithEntry([&] {
    // A database of the test's own, gone before power-off (not the module's static one).
    RecordDatabase options("LeapwickOptions", 0, 0, 100, 100);
    // Declared after `options`, whose address it is given, so it is destroyed first and never
    // outlives the database.
    MainThreadSetup setup({.database = &options, .gameFont = false, .newInstallDefaults = false});
    body(setup.application);
  });
  d.PowerOff();
}

// The platform's tests drive the UI library with a copy of the menu, since they link no game.
TEST(MainMenu, ThePlatformTestsCopyIsTheGamesMenu) {
  ASSERT_EQ(std::size(kMainMenu), size_t(kMainMenuItemCount));
  for (int32_t i = 0; i < kMainMenuItemCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::string(kMainMenu[i]), MainMenuItems[i]);
  }
}

// Empty means without storage too: a list whose count went back to 0 but which kept its array
// would fail on `items` and `capacity`.
void ExpectEmpty(const ObjectList& list) {
  EXPECT_FALSE(list.items);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.capacity, 0);
}

TEST(GameScreenTest, ConstructionReadsTheDeviceAndStartsWithoutALevel) {
  struct Case {
    device::DeviceType type;
    uint8_t deviceType;
    uint16_t screenWidth;
  } cases[] = {{device::DeviceType::Large, 3, 160}, {device::DeviceType::Small, 1, 132}};
  for (const Case& c : cases) {
    OnDevice(c.type, [&](UiApplication& application) {
      // Stands for an offset left by an earlier game; without it the check for 0 below would pass
      // even if the constructor left this global alone.
      ViewOffsetY = -78;
      GameScreen s(&application);
      EXPECT_EQ(s.deviceInfo.deviceType, c.deviceType);
      EXPECT_EQ(s.lcdConfig.width, c.screenWidth);
      EXPECT_EQ(ViewOffsetY, 0);
      EXPECT_EQ(s.GetApplication(), &application);
      EXPECT_EQ(s.initialItem, 1);
      EXPECT_EQ(s.menu.itemCount, 13);
      EXPECT_STREQ(s.menu.ItemText(1), "Start Game");
      EXPECT_STREQ(s.menu.ItemText(12), "Exit");
      // The frame is 160 by 160 on both types, even where the display is only 132 wide.
      EXPECT_EQ(s.frame.width, 160);
      EXPECT_EQ(s.frame.height, 160);
      EXPECT_EQ(s.frame.format, 1);
      EXPECT_EQ(s.frame.Data(), s.pixels);
      EXPECT_EQ(s.resumable, 0);
      EXPECT_EQ(s.onLift, 0);
      EXPECT_EQ(s.playState.firstVisible, 0);
      EXPECT_EQ(s.playState.playing, 0);
      for (const ObjectList* list : {&s.terrain, &s.scenery, &s.enemies, &s.lifts}) {
        ExpectEmpty(*list);
      }
      // A clear before any build must cope with lists that have no storage, and leave them so.
      s.ClearLevel();
      for (const ObjectList* list : {&s.terrain, &s.scenery, &s.enemies, &s.lifts}) {
        ExpectEmpty(*list);
      }
    });
  }
}

TEST(GameScreenTest, ClearLevelEmptiesTheListsAndKeepsTheGame) {
  OnDevice(device::DeviceType::Large, [](UiApplication& application) {
    GameScreen s(&application);
    s.lives = 2;
    s.resumable = 1;
    // Level 3 and `playing` 1, checked after the clear, come from this build. The hero is moved
    // only afterwards, since a build puts him at its own start.
    s.BuildLevel3();
    s.heroX = 45;
    s.heroY = 60;
    s.airTicks = 4;
    s.airborne = 1;
    // This and the offset below start away from 0, so the zeros after the clear show a real reset.
    s.playState.firstVisible = 12;
    ViewOffsetY = -33;

    s.ClearLevel();
    for (const ObjectList* list : {&s.terrain, &s.scenery, &s.enemies, &s.lifts}) {
      ExpectEmpty(*list);
    }
    EXPECT_EQ(s.playState.firstVisible, 0);
    EXPECT_EQ(s.playState.visibleEnd, 0);
    EXPECT_EQ(ViewOffsetY, 0);
    // Clearing drops the objects and the view but not the hero's state, the lives or `playing`, so
    // it does not end the game by itself.
    EXPECT_EQ(s.heroX, 45);
    EXPECT_EQ(s.heroY, 60);
    EXPECT_EQ(s.heroWidth, 12);
    EXPECT_EQ(s.airTicks, 4);
    EXPECT_EQ(s.airborne, 1);
    EXPECT_EQ(s.world, 1);
    EXPECT_EQ(s.level, 3);
    EXPECT_EQ(s.lives, 2);
    EXPECT_EQ(s.playState.playing, 1);
    EXPECT_EQ(s.resumable, 1);

    s.BuildLevel1();  // a build after a clear is a whole level again
    EXPECT_EQ(s.terrain.count, 336);
  });
}

}  // namespace
