// Play allocates nothing: every allocation on the game's thread during a tick is counted.
#include "platform/device/region.h"
#include "tests/play/device_rig.h"

namespace {

int32_t HitCount(const GameScreen& s) {
  int32_t hits = 0;
  for (int32_t i = 0; i < s.terrain.count; ++i) {
    const GameObject* o = s.terrain.items[i];
    if (o->Kind() == kKindCoin) hits += static_cast<const Coin*>(o)->hit;
    if (o->Kind() == kKindPrizeBlock) hits += static_cast<const PrizeBlock*>(o)->hit;
  }
  return hits;
}

TEST(NoAllocation, AFewHundredTicksOfLevelOneAllocateNothing) {
  DeviceRig rig;
  rig.Switches(0, 0);
  int32_t quietTicks = 0;
  int64_t allocated = 0;
  rig.Run([&](GameScreen& s) {
    s.lives = 3;
    s.BuildLevel1();
    for (int tick = 0; tick < 400 && s.playState.playing == 1; ++tick) {
      s.playState.pendingMove = tick % 9 == 8 ? 0 : 1;
      if (tick % 15 == 0) s.StartJump();
      // A lost life rebuilds the level and a first hit starts a chime thread: those allocate,
      // and are not play. Every other tick must allocate nothing.
      const int32_t lives = s.lives, level = s.level, hits = HitCount(s);
      const int64_t before = device::ThisThreadAllocations().made;
      s.Tick();
      const int64_t allocations = device::ThisThreadAllocations().made - before;
      if (s.lives != lives || s.level != level || HitCount(s) != hits) continue;
      ++quietTicks;
      allocated += allocations;
    }
  });
  EXPECT_GT(quietTicks, 200);
  EXPECT_EQ(allocated, 0);
}

}  // namespace
