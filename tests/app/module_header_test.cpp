// The module header, the dependency records and the load entry, as the loader sees them.
#include "app/module_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/app_entry.h"
#include "platform/device/module_loader.h"
#include "platform/module.h"

namespace {

// Checks the module's static header field by field and then through the device's loader, compares
// the dependency records with their expected byte layout, and calls the load entry directly. The
// header and the records hold references that RimResolve follows from the address of the field
// itself, so the tests pass it pointers into the live objects, not copies.
TEST(ModuleHeader, NamesTheEntryTheApplicationAndItsStack) {
  const RimHeader& h = RimModuleHeader;
  EXPECT_EQ(h.signature, 0xFFFFFFFFu);
  // Four bytes, so the terminating zero after the three letters is compared too.
  EXPECT_EQ(std::memcmp(h.rim, "RIM", 4), 0);
  const uint8_t version[4] = {1, 2, 0, 0};
  EXPECT_EQ(std::memcmp(h.version, version, 4), 0);
  EXPECT_EQ(RimResolve(&h.entry), reinterpret_cast<const void*>(&AppEntry));
  EXPECT_STREQ(static_cast<const char*>(RimResolve(&h.name)), "Leapwick");
  EXPECT_EQ(*static_cast<const int32_t*>(RimResolve(&h.stackSize)), 24048);

  device::LoadedModule module;
  std::string error;
  ASSERT_TRUE(device::LoadModule(&RimModuleHeader, &module, &error)) << error;
  EXPECT_EQ(module.entry, &AppEntry);
  EXPECT_EQ(module.name, "Leapwick");
  EXPECT_EQ(module.stackSize, 24048);
}

TEST(ModuleHeader, DependencyRecordsLieBackToBackOnEightByteBoundaries) {
  const char* base = reinterpret_cast<const char*>(&_dDatabase);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % 8, 0u);
  EXPECT_EQ(reinterpret_cast<const char*>(&_dUI32), base + 24);
  EXPECT_EQ(reinterpret_cast<const char*>(&_dRibbon), base + 40);
  // The name starts at byte 10, so "Database" with its zero ends at 19 and is padded to 24, "UI32"
  // fills 15 of 16, and "Ribbon" takes exactly 17 with no padding after it.
  EXPECT_EQ(sizeof _dDatabase + sizeof _dUI32 + sizeof _dRibbon, 24u + 16u + 17u);

  struct Expected {
    const void* record;
    const int32_t* self;
    uint32_t version;
    const char* name;
    size_t size;
  };
  const Expected records[] = {
      {&_dDatabase, &_dDatabase.self, 0x00020113u, "Database", 24},
      {&_dUI32, &_dUI32.self, 0x0002010Fu, "UI32", 16},
      {&_dRibbon, &_dRibbon.self, 0x00020111u, "Ribbon", 17},
  };
  for (const Expected& r : records) {
    const auto* bytes = static_cast<const uint8_t*>(r.record);
    EXPECT_EQ(RimResolve(r.self), r.record) << r.name;
    uint32_t version;
    std::memcpy(&version, bytes + 4, 4);
    EXPECT_EQ(version, r.version) << r.name;
    EXPECT_EQ(bytes[8] | bytes[9], 0) << r.name;
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 10), r.name);
    // Starts at the name's terminator, so for "Database" bytes 18 to 23 must be zero.
    for (size_t i = 10 + std::strlen(r.name); i < r.size; ++i) {
      EXPECT_EQ(bytes[i], 0) << r.name << " byte " << i;
    }
  }
}

TEST(ModuleEntry, AlwaysAnswersOneAndAnUnloadForgetsTheInitialisation) {
  EXPECT_EQ(ModuleEntry(nullptr, 1, nullptr), 1);
  // The unload call comes last because the flag is read after it.
  EXPECT_EQ(ModuleEntry(nullptr, 0, nullptr), 1);
  EXPECT_FALSE(ModuleInitialised());
}

}  // namespace
