// The note player in virtual time: the nine-tenths pacing, the stop request for tunes and not for
// jingles, and the guard that keeps a restarted tune from playing alongside its predecessor.
#include "sound/note_player.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/device/device.h"
#include "platform/device/device_impl.h"
#include "platform/rim.h"
#include "sound/tunes.h"

namespace {

using device::Device;
using device::DeviceConfig;
using device::Tone;

// Runs `entry` on a fresh virtual device until `untilTick` and returns every tone.
std::vector<Tone> RunDevice(std::function<void()> entry, int64_t untilTick) {
  StopMusic = 0;
  LastNoteTime = 0;
  Device d(DeviceConfig{});
  EXPECT_TRUE(d.PowerOnWithEntry(std::move(entry)));
  d.RunUntilTick(untilTick);
  std::vector<Tone> tones = d.TonesSince(0);
  d.PowerOff();
  return tones;
}

int64_t NowMs() {
  return device::CurrentDevice()->NowMs();
}

TEST(PlayNote, WaitsNineTenthsOfTheDistanceRoundedDown) {
  struct Case {
    int32_t lastNote, startTime, sleepTicks;
  };
  const Case cases[] = {
      {0, 14, 12},    // 12.6
      {0, 13, 11},    // 11.7
      {0, 1, 0},      // 0.9
      {0, 143, 128},  // 128.7
      {428, 0, 0},    // a phrase restart: no wait
      {100, 95, 0},   // an earlier note than the last: no wait
      {-20, -10, 9},  // only the distance counts
  };
  std::vector<int64_t> calledAt;
  std::vector<int32_t> lastAfter;
  const std::vector<Tone> tones = RunDevice(
      [&] {
        for (const Case& c : cases) {
          LastNoteTime = c.lastNote;
          calledAt.push_back(NowMs());
          PlayNote(880, c.startTime, 1);
          lastAfter.push_back(LastNoteTime);
        }
      },
      1000);
  ASSERT_EQ(tones.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(tones[i].startMs - calledAt[i], cases[i].sleepTicks * 10);
    EXPECT_EQ(lastAfter[i], cases[i].startTime);
    EXPECT_EQ(tones[i].frequency, 880);
    EXPECT_EQ(tones[i].lengthMs, 50);
    EXPECT_EQ(tones[i].volume, 50);
    EXPECT_EQ(tones[i].duty, 25);
  }
}

TEST(PlayNote, AStopRequestEndsATuneAtItsNextNoteButNotAJingle) {
  bool pastTheTuneNote = false;
  const std::vector<Tone> tones = RunDevice(
      [&] {
        StopMusic = 1;
        PlayNote(500, 10, 1);  // a jingle plays on
        PlayNote(600, 30, 0);  // a tune note ends the thread
        pastTheTuneNote = true;
      },
      200);
  ASSERT_EQ(tones.size(), 1u);
  EXPECT_EQ(tones[0].frequency, 500);
  EXPECT_EQ(tones[0].startMs, 90);
  EXPECT_EQ(LastNoteTime, 10);  // the unplayed note leaves it alone
  EXPECT_FALSE(pastTheTuneNote);
}

TEST(PlayNote, ATuneAsleepWhenStoppedPlaysThatNoteAndEndsAtTheNext) {
  const std::vector<Tone> tones = RunDevice(
      [] {
        RimCreateThread(
            [] {
              PlayNote(400, 0, 0);
              PlayNote(500, 100, 0);  // asleep for 90 ticks when the stop comes
              PlayNote(600, 110, 0);
            },
            1000);
        RimSleep(20);
        StopMusic = 1;
      },
      400);
  ASSERT_EQ(tones.size(), 2u);
  EXPECT_EQ(tones[0].frequency, 400);
  EXPECT_EQ(tones[1].frequency, 500);
  EXPECT_EQ(tones[1].startMs, 50 + 900);
}

// A level rebuild as the game does it: StopMusic 1, then at once 0 and a new tune thread, while
// the old tune sleeps. Afterwards only the new tune may be heard, exactly as if it played alone.
TEST(TuneGeneration, OnlyTheNewestTuneIsHeardAfterARestart) {
  struct Case {
    const char* what;
    RimThreadFunction first;
    int32_t restartTick;
    RimThreadFunction second;
  };
  const Case cases[] = {
      // Tune B rests 190 ticks after its first call; the restart falls into that pause.
      {"old tune between phrases", LevelTuneB, 200, LevelTuneA},
      // Tune A is almost always inside a note's wait; the restart falls into one.
      {"old tune inside a note's wait", LevelTuneA, 101, LevelTuneB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    static const Case* current;
    current = &c;
    const std::vector<Tone> alone = RunDevice([] { current->second(); }, 3000);
    const std::vector<Tone> restarted = RunDevice(
        [] {
          RimCreateThread(current->first, 1000);
          RimSleep(current->restartTick);
          StopMusic = 1;
          StopMusic = 0;
          RimCreateThread(current->second, 1000);
        },
        c.restartTick + 3000);

    std::vector<Tone> after;
    size_t before = 0;
    for (const Tone& t : restarted) {
      if (t.startMs < c.restartTick * 10) {
        ++before;
      } else {
        after.push_back(t);
      }
    }
    EXPECT_GT(before, 0u);  // the first tune did play
    ASSERT_GE(after.size(), 20u);
    for (size_t i = 0; i < after.size() && i < alone.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(after[i].frequency, alone[i].frequency);
      EXPECT_EQ(after[i].startMs - c.restartTick * 10, alone[i].startMs);
    }
  }
}

}  // namespace
