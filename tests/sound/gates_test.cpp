// What starts the sound threads and what keeps them quiet: the chime of a first hit, the music
// switch at a level start, and the sounds switch when a life is lost.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/main_thread_setup.h"
#include "dialogs/settings_store.h"
#include "platform/device/device.h"
#include "platform/device/device_impl.h"
#include "platform/rim.h"
#include "platform/ui.h"
#include "play/game_screen.h"
#include "sound/note_player.h"
#include "world/game_object.h"

namespace {

using device::Device;
using device::DeviceConfig;
using device::Tone;

// Switch values stored before power-on; -1 leaves the record out.
struct Switches {
  int32_t music = -1, sounds = -1;
};

// A global because StandInMain is registered as a plain function and has no parameter to receive
// it through; RunApp must set it before power-on.
std::function<void(UiApplication*)> body;

void StandInMain() {
  MainThreadSetup setup(
      {.buildOptionsDatabase = true, .gameFont = false, .newInstallDefaults = false});
  body(&setup.application);
  // The main thread stays in this loop once the body returns, so `setup` stays alive and tunes or
  // jingles started on other threads can go on sounding until RunApp's last tick.
  for (;;) {
    Message message;
    RimGetMessage(&message);
  }
}

// Runs `what` as the application's body on a fresh device with `switches` stored, until
// `untilTick`; returns every tone.
std::vector<Tone> RunApp(Switches switches, std::function<void(UiApplication*)> what,
                         int64_t untilTick) {
  // These two globals outlive a device, so without the reset a stop request or note time left by
  // one case would change the next one's tones.
  StopMusic = 0;
  LastNoteTime = 0;
  body = std::move(what);
  Device d(DeviceConfig{});
  // A stored 0 and a missing record are different inputs: 0 switches off, while the tests below
  // expect a missing record to count as on.
  if (switches.music >= 0) {
    d.PresetRecord("LeapwickOptions", MusicSwitchId, {static_cast<uint8_t>(switches.music)});
  }
  if (switches.sounds >= 0) {
    d.PresetRecord("LeapwickOptions", SoundsSwitchId, {static_cast<uint8_t>(switches.sounds)});
  }
  d.PowerOnWithEntry([] {
    device::CurrentDevice()->RegisterApplication("Stand-in", nullptr, StandInMain, 24048);
  });
  d.RunUntilTick(untilTick);
  std::vector<Tone> tones = d.TonesSince(0);
  d.PowerOff();
  // The pointer is global too. It is cleared only after PowerOff, so that the next run does not
  // begin with settings that belonged to this device.
  Settings = nullptr;
  return tones;
}

// Music is off in the audible cases and on in the silent one, so the sounds switch alone can
// explain the outcome. The StopMusic case shows that a chime ignores the stop request meant for
// tunes.
TEST(Chime, TwoTonesOnTheFirstHitOnlyAndOnlyWithSoundsOn) {
  struct Case {
    const char* what;
    Switches switches;
    uint8_t stopMusic;
    bool heard;
  };
  const Case cases[] = {
      {"sounds on", {0, 1}, 0, true},
      {"sounds on, while a tune is stopped", {0, 1}, 1, true},
      {"sounds record missing", {0, -1}, 0, true},
      {"sounds off", {1, 0}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t coinHit = 0, blockHit = 0;
    const std::vector<Tone> tones = RunApp(
        c.switches,
        [&](UiApplication*) {
          StopMusic = c.stopMusic;
          Coin coin(0, 0);
          PrizeBlock block(0, 0);
          // The calls fall on ticks 0, 10, 20 and 30. A chime lasts 40 ms and each sleep 100 ms,
          // so a wrongly repeated chime would show up as extra tones instead of blending into the
          // first.
          coin.MarkHit();
          RimSleep(10);
          coin.MarkHit();  // already collected: nothing
          RimSleep(10);
          block.MarkHit();
          RimSleep(10);
          block.MarkHit();
          RimSleep(10);
          coinHit = coin.hit;
          blockHit = block.hit;
        },
        100);
    // Checked before the silent case leaves the loop: the switch gates the tones only, and a hit
    // is recorded either way.
    EXPECT_EQ(coinHit, 1);
    EXPECT_EQ(blockHit, 1);
    if (!c.heard) {
      EXPECT_TRUE(tones.empty());
      continue;
    }
    // Two chimes, at ticks 0 and 20, each 784 Hz for 15 then 1047 Hz for 25, back to back.
    ASSERT_EQ(tones.size(), 4u);
    for (int chime = 0; chime < 2; ++chime) {
      const Tone& low = tones[2 * chime];
      const Tone& high = tones[2 * chime + 1];
      EXPECT_EQ(low.startMs, chime * 200);
      EXPECT_EQ(low.frequency, 784);
      EXPECT_EQ(low.lengthMs, 15);
      EXPECT_EQ(high.startMs, low.startMs + 15);
      EXPECT_EQ(high.frequency, 1047);
      EXPECT_EQ(high.lengthMs, 25);
      EXPECT_EQ(high.volume, 50);
      EXPECT_EQ(high.duty, 25);
    }
  }
}

// Sounds stay on throughout, so silence can come only from the music switch. A `firstHz` of 0
// selects the silent expectation, and `firstMs` then goes unused.
TEST(TuneStarts, ALevelStartPlaysItsTuneOnlyWithMusicOn) {
  struct Case {
    const char* what;
    int32_t music;
    int level;
    int32_t firstHz;  // 0: silence
    int64_t firstMs;
  };
  const Case cases[] = {
      {"level 1, music on", 1, 1, 262, 0}, {"level 2, music on", 1, 2, 988, 300},
      {"level 3, music on", 1, 3, 262, 0}, {"music missing: on", -1, 2, 988, 300},
      {"level 1, music off", 0, 1, 0, 0},  {"level 2, music off", 0, 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // 99 is neither expected value, so a body that never reaches its last line fails the check
    // instead of passing by chance.
    uint8_t stopAfterBuild = 99;
    const std::vector<Tone> tones = RunApp(
        {c.music, 1},
        [&](UiApplication* app) {
          GameScreen screen(app);
          // Set to 1 beforehand so that a 0 afterwards proves the build cleared it to let its tune
          // play. With music off the build must leave the 1 in place.
          StopMusic = 1;
          if (c.level == 1) screen.BuildLevel1();
          if (c.level == 2) screen.BuildLevel2();
          if (c.level == 3) screen.BuildLevel3();
          stopAfterBuild = StopMusic;
        },
        500);
    EXPECT_EQ(stopAfterBuild, c.firstHz == 0 ? 1 : 0);
    if (c.firstHz == 0) {
      EXPECT_TRUE(tones.empty());
    } else {
      ASSERT_FALSE(tones.empty());
      EXPECT_EQ(tones[0].frequency, c.firstHz);
      EXPECT_EQ(tones[0].startMs, c.firstMs);
    }
  }
}

// Music is off, so building the level adds no tones and everything in the log comes from LoseLife.
TEST(JingleStarts, ALostLifePlaysItsJingleOnlyWithSoundsOn) {
  struct Case {
    const char* what;
    int32_t sounds, lives;
    size_t lifeLostNotes, gameOverNotes;
  };
  const Case cases[] = {
      {"sounds on", 1, 3, 10, 0},
      {"sounds on, the last life", 1, 1, 10, 12},
      {"sounds off", 0, 3, 0, 0},
      {"sounds off, the last life", 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int64_t calledMs = -1, jingleDoneMs = -1;
    const std::vector<Tone> tones = RunApp(
        {0, c.sounds},
        [&](UiApplication* app) {
          GameScreen screen(app);
          screen.BuildLevel1();
          screen.lives = c.lives;
          calledMs = device::CurrentDevice()->NowMs();
          screen.LoseLife();
          jingleDoneMs = device::CurrentDevice()->NowMs();
        },
        2000);
    // An ASSERT, because the lines below index into `tones`. The last life with sounds on gives 10
    // + 12 = 22 tones, so the second jingle begins at tones[10].
    ASSERT_EQ(tones.size(), c.lifeLostNotes + c.gameOverNotes);
    if (c.lifeLostNotes > 0) {
      EXPECT_EQ(tones[0].startMs - calledMs, 750);  // RimSleep(75) before its first note
      EXPECT_EQ(tones[0].frequency, 1047);
    }
    if (c.gameOverNotes > 0) {
      // Started on its own thread once the life-lost jingle has ended on this one.
      const Tone& lastLifeLost = tones[c.lifeLostNotes - 1];
      // 50 ms is the length of the last beep and 750 ms the second jingle's own initial sleep, so
      // its first note starts 800 ms after the last one began.
      EXPECT_EQ(tones[c.lifeLostNotes].startMs, lastLifeLost.startMs + 50 + 750);
    }
    // Holds for the silent cases as well: LoseLife keeps its caller for at least a second even
    // when no jingle plays.
    EXPECT_GE(jingleDoneMs - calledMs, 1000);
  }
}

}  // namespace
