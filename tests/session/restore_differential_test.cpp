// A thousand random restores of the game's handheld, each followed by the same inputs again, give
// the state hash that the straight run had at the same tick.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "host/common/settings_database.h"
#include "platform/device/device.h"
#include "platform/module.h"

namespace {

struct Input {
  int64_t tick;
  device::InputEvent event;
};

// Into a game, then walking, leaping, pausing and going back now and then, music on.
std::vector<Input> RandomPlay(uint32_t seed, int64_t ticks) {
  std::mt19937 random(seed);
  std::vector<Input> inputs = {{10, {device::InputKind::Click, 0}},
                               {20, {device::InputKind::Click, 0}}};
  for (int64_t t = 60; t < ticks; t += 1 + int64_t(random() % 12)) {
    const uint32_t pick = random() % 20;
    device::InputEvent e{device::InputKind::RollDown, 0};
    if (pick < 3) e.kind = device::InputKind::Click;
    if (pick == 3) e.kind = device::InputKind::RollUp;
    if (pick == 4) e = {device::InputKind::Key, 'p'};
    inputs.push_back({t, e});
  }
  return inputs;
}

std::unique_ptr<device::Device> PoweredOn() {
  device::DeviceConfig config;
  config.ownMemory = true;
  auto dev = std::make_unique<device::Device>(config);
  dev->PresetRecord(kOptionsDatabase, kMusicRecord, {1});
  dev->PresetRecord(kOptionsDatabase, kSoundsRecord, {1});
  std::string error;
  EXPECT_TRUE(dev->PowerOn(&RimModuleHeader, &error)) << error;
  return dev;
}

// Runs from the device's now to `to`, posting the inputs in (now, to] as they come.
void PlayTo(device::Device& dev, const std::vector<Input>& inputs, int64_t to) {
  const int64_t from = dev.NowTick();
  for (const Input& input : inputs) {
    if (input.tick <= from || input.tick > to) continue;
    dev.RunUntilTick(input.tick - 1);
    dev.PostInputAtTick(input.tick, input.event);
  }
  dev.RunUntilTick(to);
}

TEST(RestoreDifferential, AThousandRandomRestoresGiveTheStraightRunsHashes) {
  constexpr int64_t kTicks = 6'000;  // a minute of play
  constexpr int64_t kEvery = 25;
  const std::vector<Input> inputs = RandomPlay(31, kTicks);
  std::map<int64_t, uint64_t> straight;
  {
    auto dev = PoweredOn();
    if (!dev->CanSnapshot()) GTEST_SKIP() << "this build restores by replay";
    for (int64_t t = kEvery; t <= kTicks; t += kEvery) {
      PlayTo(*dev, inputs, t);
      straight[t] = dev->StateHash();
    }
  }
  // The play changes the state all along: the check has something to tell apart.
  std::set<uint64_t> distinct;
  for (const auto& [tick, hash] : straight) distinct.insert(hash);
  ASSERT_GT(distinct.size(), straight.size() * 9 / 10);
  auto dev = PoweredOn();
  std::mt19937 random(7);
  int restores = 0;
  std::map<int64_t, device::Snapshot> kept;
  int64_t at = 0;
  for (int round = 0; round < 1000; ++round) {
    // Forward to a checkpoint ahead, now and then keeping the state there.
    const int64_t ahead = std::min(kTicks, (at / kEvery + 1 + int64_t(random() % 8)) * kEvery);
    PlayTo(*dev, inputs, ahead);
    at = ahead;
    ASSERT_EQ(dev->StateHash(), straight.at(at)) << "round " << round << " at tick " << at;
    if (random() % 3 == 0) {
      ASSERT_TRUE(dev->TakeSnapshot(&kept[at]));
    }
    if (at == kTicks || (!kept.empty() && random() % 2 == 0)) {
      // Back to any state kept so far.
      auto back = kept.begin();
      std::advance(back, random() % kept.size());
      ASSERT_TRUE(dev->RestoreSnapshot(back->second));
      ++restores;
      at = back->first;
      ASSERT_EQ(dev->NowTick(), at);
      ASSERT_EQ(dev->StateHash(), straight.at(at)) << "restored to tick " << at;
    }
  }
  EXPECT_GE(restores, 400);
  EXPECT_GT(dev->DisplayChanges(), 100u);
}

}  // namespace
