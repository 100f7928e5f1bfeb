// Losing lives, finishing levels and the end of the game, timed by the device's virtual clock
// and heard through its speaker log.
#include <cstring>

#include "render/pictures.h"
#include "sound/note_player.h"
#include "tests/play/device_rig.h"

namespace {

bool DisplayShows(const device::DisplayImage& image, const Bitmap& picture) {
  return image.width == picture.width && image.height == picture.height &&
         std::memcmp(image.pixels.data(), picture.Data(), image.pixels.size()) == 0;
}

struct Death {
  int64_t ticks = 0;
  int32_t lives = 0;
  int32_t terrain = 0;
  int32_t playing = 0;
  bool timerRunning = false;
  size_t tonesBefore = 0;
  size_t tonesAfter = 0;
};

TEST(LevelFlow, ThreeDeathsEndTheGameWithSoundsOff) {
  DeviceRig rig;
  rig.Switches(0, 0);
  Death deaths[3];
  rig.Run([&](GameScreen& s) {
    s.lives = 3;
    s.BuildLevel1();
    for (Death& d : deaths) {
      const int64_t start = rig.Now();
      s.LoseLife();
      d.ticks = rig.Now() - start;
      d.lives = s.lives;
      d.terrain = s.terrain.count;
      d.playing = s.playState.playing;
      d.timerRunning = DeviceRig::TimerRunning();
    }
  });
  // A pause of 100 in place of the jingle, the world screen's 100, and 400 more on game over.
  const Death expected[3] = {{200, 2, 336, 1, true}, {200, 1, 336, 1, true}, {600, 0, 0, 0, false}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(deaths[i].ticks, expected[i].ticks) << "death " << i + 1;
    EXPECT_EQ(deaths[i].lives, expected[i].lives) << "death " << i + 1;
    EXPECT_EQ(deaths[i].terrain, expected[i].terrain) << "death " << i + 1;
    EXPECT_EQ(deaths[i].playing, expected[i].playing) << "death " << i + 1;
    EXPECT_EQ(deaths[i].timerRunning, expected[i].timerRunning) << "death " << i + 1;
  }
  EXPECT_EQ(rig.device.ToneCount(), 0u);
  EXPECT_TRUE(DisplayShows(rig.device.ReadDisplay(), TitlePictureLarge));
}

TEST(LevelFlow, WithSoundsOnTheGameOverJingleFollowsTheLastLifeLostJingle) {
  DeviceRig rig;
  rig.Switches(0, 1);
  Death deaths[3];
  uint8_t stopMusic[3] = {};
  rig.Run([&](GameScreen& s) {
    s.lives = 3;
    s.BuildLevel1();
    for (int i = 0; i < 3; ++i) {
      deaths[i].tonesBefore = rig.device.ToneCount();
      s.LoseLife();
      stopMusic[i] = StopMusic;
      deaths[i].tonesAfter = rig.device.ToneCount();
    }
  });
  // The life-lost jingle plays to its end on the main thread inside each death; nothing else
  // sounds until the last death starts the game-over jingle, which plays on after it.
  const size_t lifeLost = deaths[0].tonesAfter - deaths[0].tonesBefore;
  EXPECT_GT(lifeLost, 0u);
  EXPECT_EQ(deaths[1].tonesAfter - deaths[1].tonesBefore, lifeLost);
  const std::vector<device::Tone> tones = rig.device.TonesSince(0);
  const size_t gameOverFrom = deaths[2].tonesBefore + lifeLost;
  ASSERT_GT(tones.size(), gameOverFrom);
  EXPECT_GE(tones[gameOverFrom].startMs,
            tones[gameOverFrom - 1].startMs + tones[gameOverFrom - 1].lengthMs);
  for (uint8_t stop : stopMusic) EXPECT_EQ(stop, 1);  // music is off: no tune was restarted
}

struct Slide {
  int64_t ticks = 0;
  int32_t flagDrop = 0;
  int32_t playing = 1;
};

Slide EndOfGame(uint8_t sounds, int32_t flagDropAtStart) {
  DeviceRig rig;
  rig.Switches(0, sounds);
  Slide slide;
  rig.Run([&](GameScreen& s) {
    s.lives = 2;
    s.BuildLevel3();
    s.playState.flagPole->flagDrop = flagDropAtStart;
    const int64_t start = rig.Now();
    s.CompleteLevel();
    slide.ticks = rig.Now() - start;
    slide.flagDrop = s.playState.flagPole->flagDrop;  // level 1-3's objects stay in the lists
    slide.playing = s.playState.playing;
    EXPECT_EQ(s.lives, 2);
    EXPECT_EQ(s.level, 3);
    EXPECT_FALSE(DeviceRig::TimerRunning());
  });
  EXPECT_TRUE(DisplayShows(rig.device.ReadDisplay(), TitlePictureLarge));
  return slide;
}

TEST(LevelFlow, TheFlagSlidesDownIn39StepsThenTheEndOfGameMessageShows) {
  // Slide steps of 10 or 5 ticks, the pause of 200, the message's 1500.
  struct Case {
    uint8_t sounds;
    int32_t flagDrop;
    int64_t ticks;
    int32_t flagDropAfter;
  };
  const Case cases[] = {
      {1, 9, 39 * 10 + 200 + 1500, 87},
      {0, 9, 39 * 5 + 200 + 1500, 87},
      {0, 86, 200 + 1500, 86},  // already at the foot: no step
  };
  for (const Case& c : cases) {
    const Slide slide = EndOfGame(c.sounds, c.flagDrop);
    EXPECT_EQ(slide.ticks, c.ticks) << int(c.sounds) << " " << c.flagDrop;
    EXPECT_EQ(slide.flagDrop, c.flagDropAfter) << int(c.sounds) << " " << c.flagDrop;
    EXPECT_EQ(slide.playing, 0);
  }
}

TEST(LevelFlow, FinishingALevelStartsTheNextWithTheSameLives) {
  DeviceRig rig;
  rig.Switches(0, 0);
  struct After {
    int32_t level, lives, world, heroWidth, terrain, playing;
    bool timerRunning;
    int64_t ticks;
  } after[2] = {};
  rig.Run([&](GameScreen& s) {
    s.lives = 2;
    s.BuildLevel1();
    for (After& a : after) {
      const int64_t start = rig.Now();
      s.CompleteLevel();
      a = {s.level,
           s.lives,
           s.world,
           s.heroWidth,
           s.terrain.count,
           s.playState.playing,
           DeviceRig::TimerRunning(),
           rig.Now() - start};
    }
  });
  // 39 slide steps of 5, the pause of 200, the world screen's 100; the timer check adds 10.
  EXPECT_EQ(after[0].level, 2);
  EXPECT_EQ(after[0].terrain, 324);
  EXPECT_EQ(after[1].level, 3);
  for (const After& a : after) {
    EXPECT_EQ(a.lives, 2);
    EXPECT_EQ(a.world, 1);
    EXPECT_EQ(a.heroWidth, 12);
    EXPECT_EQ(a.playing, 1);
    EXPECT_TRUE(a.timerRunning);
    EXPECT_EQ(a.ticks, 39 * 5 + 200 + 100 + 10);
  }
}

TEST(LevelFlow, FallingOutBelowTheFrameCostsALife) {
  for (int32_t startY : {152, 156}) {
    DeviceRig rig;
    rig.Switches(0, 0);
    int32_t lives = 0, heroY = 0;
    rig.Run([&](GameScreen& s) {
      s.lives = 3;
      s.BuildLevel1();
      s.terrain.Reset(4);  // nothing to land on
      s.playState.visibleEnd = 0;
      s.heroY = startY;
      s.airborne = 1;
      s.airTicks = 12;
      s.Tick();
      lives = s.lives;
      heroY = s.heroY;
    });
    if (startY == 152) {
      EXPECT_EQ(lives, 3);  // at 160 he is still in play
      EXPECT_EQ(heroY, 160);
    } else {
      EXPECT_EQ(lives, 2);  // 164: the level starts again
      EXPECT_EQ(heroY, 122);
    }
  }
}

TEST(LevelFlow, AWalkerThatReachesTheStandingHeroCostsALife) {
  DeviceRig rig;
  rig.Switches(0, 0);
  int32_t lives = 0, walkers = 0;
  rig.Run([&](GameScreen& s) {
    s.lives = 3;
    s.BuildLevel1();
    auto* w = static_cast<Walker*>(s.enemies.items[0]);  // the first walker, at 132
    w->active = 1;
    w->x = s.heroX + s.heroWidth + 1;  // one step from the hero's right side
    s.Tick();
    lives = s.lives;
    walkers = s.enemies.count;
  });
  EXPECT_EQ(lives, 2);
  EXPECT_EQ(walkers, 16);  // level 1-1 rebuilt
}

// A walker at the pole as the last level ends cannot turn the finished game back into play.
TEST(LevelFlow, TheTickThatEndsTheGameDoesNothingMore) {
  DeviceRig rig;
  rig.Switches(0, 0);
  int32_t lives = 0, playing = 1;
  bool timerRunning = true;
  rig.Run([&](GameScreen& s) {
    s.lives = 3;
    s.BuildLevel3();
    s.playState.poleX = s.heroX - 1;  // the next step forward passes the pole
    auto* w = static_cast<Walker*>(s.enemies.items[0]);
    w->active = 1;
    w->x = s.heroX + 7;
    w->y = s.playState.flagPole->height - 14;  // where the hero stands once the level is done
    s.playState.pendingMove = 1;
    s.Tick();
    lives = s.lives;
    playing = s.playState.playing;
    timerRunning = DeviceRig::TimerRunning();
  });
  EXPECT_EQ(playing, 0);
  EXPECT_EQ(lives, 3);
  EXPECT_FALSE(timerRunning);
  EXPECT_TRUE(DisplayShows(rig.device.ReadDisplay(), TitlePictureLarge));
}

}  // namespace

namespace {

// A coin walked through twice and a prize block hit twice chime once each.
TEST(Chimes, ACoinAndAPrizeBlockChimeOnlyTheFirstTime) {
  DeviceRig rig;
  rig.Switches(0, 1);
  rig.Run([](GameScreen& s) {
    s.BuildLevel1();
    s.terrain.Reset(16);
    s.enemies.Reset(2);
    auto add = [&s](GameObject* o) { ASSERT_TRUE(s.terrain.Add(o)); };
    for (int32_t x = -12; x <= 100; x += 16) add(new Ground(x, 138));
    add(new Coin(25, 122));
    add(new PrizeBlock(10, 90));  // bottom at 106
    s.playState.firstVisible = 0;
    s.playState.visibleEnd = s.terrain.count;
    for (int32_t move : {1, 0, 1}) {  // through the coin, back, and through it again
      s.playState.facingForward = move;
      s.playState.pendingMove = move;
      s.Tick();
      RimSleep(10);
    }
    for (int i = 0; i < 2; ++i) {  // up into the block twice
      s.heroX = 10;
      s.heroY = 112;
      s.airborne = 1;
      s.airTicks = 0;
      s.Tick();
      RimSleep(10);
    }
  });
  const std::vector<device::Tone> tones = rig.device.TonesSince(0);
  ASSERT_EQ(tones.size(), 4u);
  for (size_t i = 0; i < 4; i += 2) {
    EXPECT_EQ(tones[i].frequency, 784);
    EXPECT_EQ(tones[i + 1].frequency, 1047);
  }
}

}  // namespace
