// The handheld's memory: the region's heap gives the same addresses for the same calls and
// reuses what is freed; a snapshot and a restore put a device's threads, queues, timers and
// globals back as they were; the state's hash is the same for the same history in two regions.
#include "platform/device/region.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/device/device.h"
#include "platform/handheld_static.h"
#include "platform/rim.h"

namespace {

HandheldStatic<int32_t> gCounter;  // a handheld's global: one in each region

TEST(RegionHeap, SameCallsSameOffsetsAndFreedBlocksComeBack) {
  device::Region* a = device::Region::Create();
  device::Region* b = device::Region::Create();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  std::vector<size_t> offsetsA, offsetsB;
  for (device::Region* r : {a, b}) {
    auto& offsets = r == a ? offsetsA : offsetsB;
    std::vector<void*> blocks;
    for (size_t size : {1, 16, 17, 100, 1024, 1025, 5000, 70000})
      blocks.push_back(r->Allocate(size));
    r->Free(blocks[2]);
    r->Free(blocks[5]);
    blocks.push_back(r->Allocate(20));    // the freed 32-byte block
    blocks.push_back(r->Allocate(2000));  // the freed 2 KiB block
    for (void* p : blocks) offsets.push_back(reinterpret_cast<uintptr_t>(p) - r->Base());
    EXPECT_EQ(blocks[8], blocks[2]);
    EXPECT_EQ(blocks[9], blocks[5]);
    for (void* p : blocks) EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  }
  EXPECT_EQ(offsetsA, offsetsB);
  device::Region::Destroy(a);
  device::Region::Destroy(b);
}

TEST(RegionHeap, OperatorNewServesTheCurrentRegionAndDeleteFindsItsOwner) {
  device::Region* r = device::Region::Create();
  ASSERT_NE(r, nullptr);
  int* inside = nullptr;
  {
    device::Region::Scope scope(r);
    inside = new int(7);
    {
      device::OutsideRegion host;
      auto outside = std::make_unique<int>(8);
      EXPECT_EQ(device::Region::Containing(outside.get()), nullptr);
    }
  }
  EXPECT_EQ(device::Region::Containing(inside), r);
  delete inside;  // outside the scope: still the region's block
  device::Region::Destroy(r);
}

// A device whose one thread counts messages in a heap object and a handheld global, sleeping a
// tick after each; a timer posts to it.
struct Counting {
  device::Device dev{[] {
    device::DeviceConfig config;
    config.ownMemory = true;
    return config;
  }()};
  Counting() {
    dev.PowerOnWithEntry([] {
      auto* seen = new std::vector<int32_t>;  // in the handheld's memory
      RimSetTimer(1, 3, 1);
      for (;;) {
        Message m;
        RimGetMessage(&m);
        seen->push_back(m.event);
        gCounter = gCounter + 1;
        RimSleep(1);
      }
    });
  }
};

TEST(Snapshots, ARestoredDeviceGoesOnAsTheSnapshottedOneDid) {
  if (!device::Region::SnapshotsWork()) GTEST_SKIP() << "this build restores by replay";
  Counting live;
  ASSERT_TRUE(live.dev.CanSnapshot());
  live.dev.RunUntilTick(20);
  device::Snapshot at20;
  ASSERT_TRUE(live.dev.TakeSnapshot(&at20));
  EXPECT_GT(at20.Bytes(), 0u);
  const uint64_t hash20 = live.dev.StateHash();
  live.dev.PostInputAtTick(25, {device::InputKind::Click, 0});
  live.dev.RunUntilTick(50);
  const uint64_t hash50 = live.dev.StateHash();
  EXPECT_NE(hash50, hash20);

  ASSERT_TRUE(live.dev.RestoreSnapshot(at20));
  EXPECT_EQ(live.dev.NowTick(), 20);
  EXPECT_EQ(live.dev.StateHash(), hash20);
  live.dev.PostInputAtTick(25, {device::InputKind::Click, 0});
  live.dev.RunUntilTick(50);
  EXPECT_EQ(live.dev.StateHash(), hash50);

  // Another device with the same history, in a region of its own at another address.
  Counting other;
  other.dev.RunUntilTick(20);
  other.dev.PostInputAtTick(25, {device::InputKind::Click, 0});
  other.dev.RunUntilTick(50);
  EXPECT_EQ(other.dev.StateHash(), hash50);
  // A snapshot belongs to the device it came from.
  EXPECT_FALSE(other.dev.RestoreSnapshot(at20));
}

TEST(Snapshots, DevicesWithoutTheirOwnMemoryTakeNone) {
  device::Device dev{device::DeviceConfig{}};
  dev.PowerOnWithEntry([] { RimSleep(1); });
  device::Snapshot snapshot;
  EXPECT_FALSE(dev.CanSnapshot());
  EXPECT_FALSE(dev.TakeSnapshot(&snapshot));
  EXPECT_TRUE(snapshot.Empty());
}

}  // namespace
