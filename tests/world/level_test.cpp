// The three level builders: what each level start sets, the objects in their order (against the
// reviewed listings in tests/golden/), rebuilding over a loaded level, and the level tune.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "app/main_thread_setup.h"
#include "dialogs/settings_store.h"
#include "platform/device/device.h"
#include "platform/device/region.h"
#include "play/game_screen.h"
#include "sound/note_player.h"
#include "sound/tunes.h"
#include "tests/world/level_listing.h"

// Blocks this thread has allocated and not yet freed (the process's allocation functions count
// them): the level objects and list arrays among them.
namespace {
// Only the difference between two calls on one thread means anything, since the count also holds
// what that thread allocated before the test's own code ran.
int64_t LiveBlocks() {
  return device::ThisThreadAllocations().live;
}
// Frees do not lower this count, so it can show that a stretch of code allocated nothing, where
// LiveBlocks() would miss an allocation that was freed again.
int64_t Allocations() {
  return device::ThisThreadAllocations().made;
}
}  // namespace

namespace {

using Builder = void (GameScreen::*)();

// Runs `body` with a game screen on the entry thread of a powered-on device whose music switch
// is stored as given; `after` then sees the device once every thread has blocked.
void WithGameScreen(bool musicOn, const std::function<void(GameScreen&)>& body,
                    const std::function<void(device::Device&)>& after = nullptr) {
  device::Device d(device::DeviceConfig{});
  // The record has to be stored before power-on, because the entry builds the game at once and the
  // builders act on the music switch.
  d.PresetRecord("LeapwickOptions", MusicSwitchId, {static_cast<uint8_t>(musicOn ? 1 : 0)});
  d.PowerOnWithEntry([&] {
    // A database of the test's own, gone before power-off (not the module's static one).
    RecordDatabase options("LeapwickOptions", 0, 0, 100, 100);
    // The game is given the address of `options`, so it is declared second: locals are destroyed
    // in reverse order and the database outlives it.
    MainThreadGame game({.database = &options, .gameFont = false, .newInstallDefaults = false});
    body(game.screen);
  });
  // The nullptr default makes an empty std::function, which tests false. The call comes before
  // PowerOff() because Listen() still runs the device's clock from here.
  if (after) after(d);
  d.PowerOff();
}

std::string Golden(const std::string& name) {
  const std::string path = std::string(LEAPWICK_SOURCE_DIR) + "/tests/golden/" + name;
  std::ifstream in(path);
  std::stringstream text;
  // A file that cannot be opened leaves the text empty, so a missing golden file shows up as a
  // mismatch with the listing, not as an error of its own.
  text << in.rdbuf();
  return text.str();
}

// Writes the listing over the golden file when LEAPWICK_UPDATE_GOLDEN is set; the result must
// then be checked by hand against the level tables before it is committed.
void ExpectGolden(const std::string& name, const std::string& listing) {
  if (std::getenv("LEAPWICK_UPDATE_GOLDEN") != nullptr) {
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before Golden() reads it back below.
    std::ofstream(std::string(LEAPWICK_SOURCE_DIR) + "/tests/golden/" + name) << listing;
  }
  EXPECT_EQ(listing, Golden(name)) << name;
}

struct LevelCase {
  const char* name;
  Builder build;
  const char* golden;
  int32_t level;
  int32_t terrain, scenery, enemies, lifts;              // objects placed
  int32_t terrainCap, sceneryCap, enemiesCap, liftsCap;  // list capacities
  // poleX is the x of the foot block, not of the pole: in level 1-1 it is 2932 and the pole itself
  // stands at 2922.
  int32_t poleX, poleHeight;
  int32_t heroX, heroY, airborne, airTicks;
};

// The rows are positional, so the values must follow the field order of LevelCase. Each capacity
// is larger than its count, as with 336 terrain objects in a list of 350.
const LevelCase kLevels[] = {
    {"1-1", &GameScreen::BuildLevel1, "level1.txt", 1, 336, 17, 16, 0, 350, 20, 20, 5, 2932, 120,
     10, 122, 0, 0},
    {"1-2", &GameScreen::BuildLevel2, "level2.txt", 2, 324, 1, 5, 0, 400, 5, 6, 5, 1300, 120, 24,
     -20, 1, 30},
    {"1-3", &GameScreen::BuildLevel3, "level3.txt", 3, 103, 27, 4, 5, 200, 40, 20, 8, 2388, 128, 10,
     130, 0, 0},
};

// Equal x values pass, because the comparison is a strict less-than, and so does an empty list
// such as the lifts of level 1-1. The order among equals is checked by
// ObjectsThatShareAnXKeepTheOrderOfAdding.
bool SortedByX(const ObjectList& list) {
  return std::is_sorted(list.items.get(), list.items.get() + list.count,
                        [](const GameObject* a, const GameObject* b) { return a->x < b->x; });
}

TEST(LevelTest, EachLevelStartSetsTheScreenAndLeavesTheCallersFields) {
  for (const LevelCase& c : kLevels) {
    SCOPED_TRACE(c.name);
    WithGameScreen(false, [&](GameScreen& s) {
      // Lives, resumable and pendingMove belong to the caller: they are set here and must read the
      // same after the build.
      s.lives = 2;
      s.resumable = 1;
      s.playState.pendingMove = 0;
      // Unlike the three fields above, this one must be reset by the builder, so it starts at the
      // opposite of the 0 expected below.
      s.onLift = 1;
      (s.*c.build)();

      EXPECT_EQ(s.terrain.count, c.terrain);
      EXPECT_EQ(s.scenery.count, c.scenery);
      EXPECT_EQ(s.enemies.count, c.enemies);
      EXPECT_EQ(s.lifts.count, c.lifts);
      EXPECT_EQ(s.terrain.capacity, c.terrainCap);
      EXPECT_EQ(s.scenery.capacity, c.sceneryCap);
      EXPECT_EQ(s.enemies.capacity, c.enemiesCap);
      EXPECT_EQ(s.lifts.capacity, c.liftsCap);
      for (const ObjectList* list : {&s.terrain, &s.scenery, &s.enemies, &s.lifts}) {
        EXPECT_TRUE(SortedByX(*list));
      }

      const PlayState& p = s.playState;
      EXPECT_EQ(p.firstVisible, 0);
      // The end is one past the last index, so together with firstVisible 0 a fresh level has its
      // whole terrain list in range.
      EXPECT_EQ(p.visibleEnd, c.terrain);
      EXPECT_EQ(p.facingForward, 1);
      EXPECT_EQ(p.playing, 1);
      EXPECT_EQ(p.poleX, c.poleX);
      EXPECT_EQ(s.world, 1);
      EXPECT_EQ(s.level, c.level);
      EXPECT_EQ(s.heroX, c.heroX);
      // In levels 1-1 and 1-3 the hero starts standing on the ground: 122 + 16 = 138 and 130 + 16
      // = 146, the y of the ground tiles. In level 1-2 he starts at -20, ends at -4 above the
      // display, and is therefore airborne.
      EXPECT_EQ(s.heroY, c.heroY);
      EXPECT_EQ(s.heroWidth, 12);
      EXPECT_EQ(s.heroHeight, 16);
      EXPECT_EQ(s.airborne, c.airborne);
      EXPECT_EQ(s.airTicks, c.airTicks);
      EXPECT_EQ(s.onLift, 0);

      // The flag pole is terrain's, stands 10 left of its foot block and sorts before it.
      ASSERT_NE(p.flagPole, nullptr);
      const auto at = std::find(s.terrain.items.get(), s.terrain.items.get() + s.terrain.count,
                                static_cast<GameObject*>(p.flagPole));
      // A failed ASSERT returns from the lambda only, so the device is still powered off and the
      // loop goes on to the next level.
      ASSERT_NE(at, s.terrain.items.get() + s.terrain.count);
      EXPECT_EQ(p.flagPole->x, c.poleX - 10);
      EXPECT_EQ(p.flagPole->y, 2);
      // The pole reaches down to the top of its foot block: 2 + 120 = 122 in level 1-1 and 2 + 128
      // = 130 in level 1-3.
      EXPECT_EQ(p.flagPole->height, c.poleHeight);
      EXPECT_EQ(p.flagPole->flagDrop, 9);

      EXPECT_EQ(s.lives, 2);
      EXPECT_EQ(s.resumable, 1);
      EXPECT_EQ(p.pendingMove, 0);
    });
  }
}

// The y of an object plays no part in the order: in level 1-1 the prize block at y 10 comes before
// the brick at y 74 at x 1270, but after it at x 1828. Swapping two additions in a builder
// therefore changes these lists.
TEST(LevelTest, ObjectsThatShareAnXKeepTheOrderOfAdding) {
  struct Case {
    const char* name;
    Builder build;
    int32_t x;
    std::vector<std::string> terrain;
  } cases[] = {
      {"1-1", &GameScreen::BuildLevel1, 1270, {"PrizeBlock@10", "Brick@74"}},
      {"1-1", &GameScreen::BuildLevel1, 1828, {"Brick@74", "PrizeBlock@10", "Ground@138"}},
      {"1-1", &GameScreen::BuildLevel1, 1508, {"PrizeBlock@74", "PrizeBlock@10", "Ground@138"}},
      {"1-1", &GameScreen::BuildLevel1, 2932, {"Ground@138", "Block@122"}},
      {"1-1",
       &GameScreen::BuildLevel1,
       2772,
       {"Block@122", "Block@106", "Block@90", "Block@74", "Block@58", "Block@42", "Block@26",
        "Block@10", "Ground@138"}},
      {"1-1",
       &GameScreen::BuildLevel1,
       2244,
       {"Block@122", "Block@106", "Block@90", "Block@74", "Ground@138"}},
      {"1-2",
       &GameScreen::BuildLevel2,
       1,
       {"Brick@-6", "Brick@10", "Brick@26", "Brick@42", "Brick@58", "Brick@74", "Brick@90",
        "Brick@106", "Brick@122", "Ground@138"}},
      {"1-2", &GameScreen::BuildLevel2, 160, {"PrizeBlock@74", "Brick@-35"}},
      {"1-2", &GameScreen::BuildLevel2, 928, {"Brick@-35", "Brick@-20", "Brick@-5", "Brick@70"}},
      {"1-2", &GameScreen::BuildLevel2, 1120, {"Brick@-35", "Brick@-5", "Brick@70", "Brick@55"}},
      {"1-3", &GameScreen::BuildLevel3, 900, {"TreeTop@146", "PrizeBlock@98"}},
      {"1-3",
       &GameScreen::BuildLevel3,
       2228,
       {"Ground@146", "Block@130", "Block@114", "Block@98", "Block@82", "Block@66", "Block@50",
        "Block@34", "Block@18"}},
      {"1-3",
       &GameScreen::BuildLevel3,
       2164,
       {"Ground@146", "Block@130", "Block@114", "Block@98", "Block@82"}},
      {"1-3", &GameScreen::BuildLevel3, 2388, {"Ground@146", "Block@130"}},
  };
  for (const Case& c : cases) {
    WithGameScreen(false, [&](GameScreen& s) {
      (s.*c.build)();
      EXPECT_EQ(ObjectsAtX(s.terrain, c.x), c.terrain) << c.name << " at x " << c.x;
    });
  }
}

TEST(LevelTest, FlagPoleSortsInFrontOfTheObjectsRightOfIt) {
  WithGameScreen(false, [](GameScreen& s) {
    s.BuildLevel1();
    int32_t pole = 0;
    while (s.terrain.items[pole] != s.playState.flagPole) ++pole;
    // The pole's own x is 2932 - 10 = 2922. An object that shares it may stand in front, since the
    // pole is added last and equals keep the order of adding.
    EXPECT_LE(s.terrain.items[pole - 1]->x, 2922);
    EXPECT_EQ(s.terrain.items[pole + 1]->x, 2932);
    // With 336 objects the index must be below 316, so at least 20 objects added before the pole
    // now lie behind it.
    EXPECT_LT(pole, s.terrain.count - 20) << "added last, but it sorts among the ground tiles";
  });
}

TEST(LevelTest, EveryObjectMatchesTheReviewedListing) {
  for (const LevelCase& c : kLevels) {
    WithGameScreen(false, [&](GameScreen& s) {
      (s.*c.build)();
      ExpectGolden(c.golden, ListLevel(s));
    });
  }
}

TEST(LevelTest, OnlyTheFirstTwoWalkersOfLevel2AreAwake) {
  WithGameScreen(false, [](GameScreen& s) {
    s.BuildLevel2();
    std::vector<int> active;
    for (int32_t i = 0; i < s.enemies.count; ++i) {
      // The cast is unchecked and relies on level 1-2 placing nothing but walkers in its enemy
      // list.
      active.push_back(static_cast<Walker*>(s.enemies.items[i])->active);
    }
    // In x order: 154, 170, 456, 800, 819.
    EXPECT_EQ(active, (std::vector<int>{1, 1, 0, 0, 0}));
    // Add() refuses at count 5 with capacity 6, so a list holds one object fewer than its
    // capacity. The unique_ptr keeps ownership because the list does not take a refused object.
    auto refused = std::make_unique<Walker>(1000, 122);
    EXPECT_FALSE(s.enemies.Add(refused.get())) << "five walkers fill a list of six";
  });
}

// Changes a played level the way play does: scrolled, collected, broken, stomped, the flag down.
void PlaySome(GameScreen& s) {
  // Every object moves by the same 700, so the lists stay sorted by x; poleX is moved by the same
  // amount further down.
  for (ObjectList* list : {&s.terrain, &s.scenery, &s.enemies, &s.lifts}) {
    for (int32_t i = 0; i < list->count; ++i) list->items[i]->x -= 700;
  }
  for (int32_t i = 0; i < s.terrain.count; ++i) {
    if (s.terrain.items[i]->Kind() == kKindCoin) static_cast<Coin*>(s.terrain.items[i])->hit = 1;
    if (s.terrain.items[i]->Kind() == kKindPrizeBlock)
      static_cast<PrizeBlock*>(s.terrain.items[i])->hit = 1;
  }
  s.terrain.RemoveAt(3);
  if (s.enemies.count > 0) s.enemies.RemoveAt(0);
  // The pole is still in the list after the removal above, as its x puts it far behind index 3.
  // The value 87 differs from the 9 of a fresh level, so a leftover pole would show.
  if (s.playState.flagPole != nullptr) s.playState.flagPole->flagDrop = 87;
  s.playState.firstVisible = 40;
  s.playState.poleX -= 700;
  s.heroX = 59;
}

TEST(LevelTest, RebuildingOverAnyLoadedLevelGivesTheSameLevel) {
  for (const LevelCase& c : kLevels) {
    // All nine pairs are run, each level over itself included.
    for (const LevelCase& before : kLevels) {
      WithGameScreen(false, [&](GameScreen& s) {
        (s.*before.build)();
        PlaySome(s);
        (s.*c.build)();
        // This reads the golden file directly instead of calling ExpectGolden(), so an update run
        // never writes a rebuilt level over the reviewed listing.
        EXPECT_EQ(ListLevel(s), Golden(c.golden)) << c.name << " over " << before.name;
        EXPECT_EQ(s.playState.firstVisible, 0);
        EXPECT_EQ(s.playState.poleX, c.poleX);
        EXPECT_EQ(s.heroX, c.heroX);
      });
    }
  }
}

// The display of a device on which `body` ran after the screen was painted black.
device::DisplayImage DisplayAfterBlackAnd(Builder build) {
  device::DisplayImage shown;
  WithGameScreen(
      false,
      [&](GameScreen& s) {
        // The frame is blackened and then copied to the display, so whatever the builder leaves
        // alone stays black, and a cleared display has no black pixel left.
        LcdRasterOp(kRopBlack, 160, 160, nullptr, 0, 0, &s.frame, 0, 0);
        LcdCopyBitmapToDisplay(&s.frame, 0, 0);
        (s.*build)();
      },
      [&](device::Device& d) { shown = d.ReadDisplay(); });
  return shown;
}

int BlackPixels(const device::DisplayImage& image) {
  int black = 0;
  for (int32_t x = 0; x < image.width; ++x) {
    // Pixel() is added up as a number, 1 for black, so a fully black display gives 160 * 160 =
    // 25600.
    for (int32_t y = 0; y < image.height; ++y) black += image.Pixel(x, y);
  }
  return black;
}

TEST(LevelTest, OnlyLevel2ClearsTheDisplay) {
  EXPECT_EQ(BlackPixels(DisplayAfterBlackAnd(&GameScreen::BuildLevel2)), 0);
  EXPECT_EQ(BlackPixels(DisplayAfterBlackAnd(&GameScreen::BuildLevel1)), 160 * 160);
  EXPECT_EQ(BlackPixels(DisplayAfterBlackAnd(&GameScreen::BuildLevel3)), 160 * 160);
}

// What a run heard: the tones of its first six seconds and how many tune threads began.
struct Heard {
  std::vector<int32_t> frequencies;
  uint32_t tunesBegun = 0;
};

Heard Listen(bool musicOn, const std::function<void(GameScreen&)>& start) {
  Heard heard;
  uint32_t before = 0;
  WithGameScreen(
      musicOn,
      [&](GameScreen& s) {
        // The generation counter runs on from one device to the next, so only its growth since
        // this point tells how many tunes this run began.
        before = CurrentTuneGeneration();
        start(s);
      },
      [&](device::Device& d) {
        // 600 ticks are the six seconds, at 10 ms a tick.
        d.RunUntilTick(600);
        for (const device::Tone& t : d.TonesSince(0)) heard.frequencies.push_back(t.frequency);
        heard.tunesBegun = CurrentTuneGeneration() - before;
      });
  return heard;
}

TEST(LevelTest, TheLevelTuneStartsOnlyWithMusicOn) {
  struct Case {
    Builder build;
    RimThreadFunction tune;
  } cases[] = {{&GameScreen::BuildLevel1, LevelTuneA},
               {&GameScreen::BuildLevel2, LevelTuneB},
               {&GameScreen::BuildLevel3, LevelTuneA}};
  for (const Case& c : cases) {
    // StopMusic is set to the opposite of the expected value before each build, here 1 and in the
    // silent run 0, so the check proves that the builder wrote it.
    const Heard on = Listen(true, [&](GameScreen& s) {
      StopMusic = 1;
      (s.*c.build)();
      EXPECT_EQ(StopMusic, 0);
    });
    // The reference run starts the expected tune directly, with no level built, so the notes need
    // not be listed here. StopMusic is cleared by hand because no builder does it in this run.
    const Heard tune = Listen(true, [&](GameScreen&) {
      StopMusic = 0;
      RimCreateThread(c.tune, 2000);
    });
    EXPECT_EQ(on.tunesBegun, 1u);
    EXPECT_EQ(on.frequencies, tune.frequencies);

    const Heard off = Listen(false, [&](GameScreen& s) {
      StopMusic = 0;
      (s.*c.build)();
      EXPECT_EQ(StopMusic, 1);
    });
    EXPECT_EQ(off.tunesBegun, 0u);
    EXPECT_TRUE(off.frequencies.empty());
  }
}

TEST(LevelTest, RebuildsClearsAndTheScreensEndFreeEveryLevel) {
  WithGameScreen(false, [](GameScreen& outer) {
    const int64_t beforeScreen = LiveBlocks();
    auto s = std::make_unique<GameScreen>(outer.application);
    const int64_t empty = LiveBlocks();
    s->BuildLevel1();
    const int64_t level1 = LiveBlocks();
    // The sum is 373 blocks. The lift array counts although level 1-1 has no lifts, so all four
    // arrays are allocated in any case.
    EXPECT_EQ(level1 - empty, 4 + 336 + 17 + 16) << "four list arrays and the objects";
    s->BuildLevel1();
    EXPECT_EQ(LiveBlocks(), level1) << "a rebuild frees the level it replaces";
    s->BuildLevel2();
    s->ClearLevel();
    // Clearing a level that is already empty must free nothing a second time, so the count stays
    // at that of a new screen.
    s->ClearLevel();
    EXPECT_EQ(LiveBlocks(), empty);
    s->BuildLevel3();
    s->BuildLevel2();
    s.reset();  // destroyed with level 1-2 loaded
    EXPECT_EQ(LiveBlocks(), beforeScreen);
  });
}

TEST(LevelTest, PlayingOnABuiltLevelAllocatesNothing) {
  WithGameScreen(false, [](GameScreen& s) {
    s.BuildLevel1();
    // The loop removes objects, which lowers the live count and could hide an allocation; the
    // count of allocations made cannot be offset that way.
    const int64_t before = Allocations();
    for (int frame = 0; frame < 3; ++frame) {
      s.scenery.DrawRange(&s.frame, 0, -1);
      // The returned index becomes the start of the next frame's range, as in play, so the loop
      // carries the state from frame to frame.
      s.playState.firstVisible =
          s.terrain.DrawRange(&s.frame, s.playState.firstVisible, s.playState.visibleEnd);
      s.enemies.DrawRange(&s.frame, 0, -1);
      s.lifts.DrawRange(&s.frame, 0, -1);
      s.terrain.RemoveAt(5);
      s.enemies.RemoveAt(0);
    }
    EXPECT_EQ(Allocations(), before);
  });
}

}  // namespace
