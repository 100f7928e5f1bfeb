// The home screen and the module loader: opening applications from the ribbon, the Home key's
// device-42 message, returning to an application where it was, and dependency records.
#include "platform/ribbon.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/device/device.h"
#include "platform/device/device_impl.h"
#include "platform/device/device_testing.h"
#include "platform/module.h"
#include "platform/rim.h"
#include "tests/support/module_image.h"

namespace {

using device::Device;
using device::DeviceConfig;
using device::InputEvent;
using device::InputKind;
using device::kHomeScreen;

std::vector<std::string> events;
int starts[3] = {};

// Each application paints a bar at its own height, counts its starts and logs its messages;
// application 1 goes to the home screen on "h".
template <int N>
void App() {
  ++starts[N];
  struct Bar {
    Bitmap bitmap;
    uint8_t pixels[40];
    Bar() : bitmap(40, 8, pixels) { std::memset(pixels, 0xFF, sizeof pixels); }
  } static bar;
  LcdClearDisplay();
  LcdCopyBitmapToDisplay(&bar.bitmap, 60, 100 + 20 * N);
  for (;;) {
    Message m;
    RimGetMessage(&m);
    events.push_back(std::to_string(N) + ":" + std::to_string(m.device));
    if (m.device == kDeviceKeypad && m.event == kEventKeyDown && m.subMessage == 'h') ShowRibbon();
  }
}

bool ShowsBarOf(const Device& d, int n) {
  return d.ReadDisplay().Pixel(70, 100 + 20 * n + 4);
}

void Reset() {
  events.clear();
  starts[1] = starts[2] = 0;
}

void RegisterTwo() {
  RegisterApp("First", nullptr, 0, 35, App<1>, 24048);
  RegisterApp("Second", nullptr, 0, 35, App<2>, 24048);
}

TEST(HomeScreen, OpensTheHighlightedApplicationAndTakesItBackOnTheHomeKey) {
  Reset();
  DeviceConfig config;
  config.startOnHome = true;
  Device d(config);
  d.PowerOnWithEntry(RegisterTwo);
  auto& impl = device::ImplForTests(d);
  EXPECT_EQ(impl.FrontApplication(), kHomeScreen);
  EXPECT_EQ(starts[1] + starts[2], 0) << "nothing starts before it is opened";

  d.PostInputAtTick(1, {InputKind::RollDown, 0});
  d.PostInputAtTick(2, {InputKind::Click, 0});
  d.RunUntilTick(3);
  EXPECT_EQ(impl.FrontApplication(), 2);
  EXPECT_EQ(starts[2], 1);
  EXPECT_EQ(starts[1], 0);
  EXPECT_TRUE(ShowsBarOf(d, 2));

  d.PostInputAtTick(4, {InputKind::Home, 0});
  d.RunUntilTick(5);
  EXPECT_EQ(impl.FrontApplication(), kHomeScreen);
  EXPECT_EQ(events, std::vector<std::string>{"2:42"});
  EXPECT_FALSE(ShowsBarOf(d, 2));

  // Home again on the home screen: nobody is told; reopening resumes the same thread.
  d.PostInputAtTick(6, {InputKind::Home, 0});
  d.PostInputAtTick(7, {InputKind::Click, 0});
  d.PostInputAtTick(8, {InputKind::Key, 'x'});
  d.RunUntilTick(9);
  EXPECT_EQ(impl.FrontApplication(), 2);
  EXPECT_EQ(starts[2], 1) << "resumed, not restarted";
  EXPECT_TRUE(ShowsBarOf(d, 2)) << "its surface is shown again";
  EXPECT_EQ(events, (std::vector<std::string>{"2:42", "2:2"}));
}

TEST(HomeScreen, RollsStopAtTheEndsOfTheRibbon) {
  Reset();
  DeviceConfig config;
  config.startOnHome = true;
  Device d(config);
  d.PowerOnWithEntry(RegisterTwo);
  for (int t = 1; t <= 5; ++t) d.PostInputAtTick(t, {InputKind::RollDown, 0});
  for (int t = 6; t <= 12; ++t) d.PostInputAtTick(t, {InputKind::RollUp, 0});
  d.PostInputAtTick(13, {InputKind::Click, 0});
  d.RunUntilTick(14);
  EXPECT_EQ(device::ImplForTests(d).FrontApplication(), 1);
  EXPECT_EQ(starts[1], 1);
}

TEST(HomeScreen, ShowRibbonKeepsTheApplicationGoing) {
  Reset();
  Device d(DeviceConfig{});
  d.PowerOnWithEntry(RegisterTwo);
  auto& impl = device::ImplForTests(d);
  EXPECT_EQ(impl.FrontApplication(), 1) << "the first application is opened at power-on";
  EXPECT_TRUE(ShowsBarOf(d, 1));

  d.PostInputAtTick(1, {InputKind::Key, 'h'});
  d.RunUntilTick(2);
  EXPECT_EQ(impl.FrontApplication(), kHomeScreen);
  EXPECT_EQ(events, std::vector<std::string>{"1:2"}) << "no device 42: the application left itself";

  d.PostInputAtTick(3, {InputKind::Click, 0});  // the first icon is highlighted
  d.PostInputAtTick(4, {InputKind::Click, 0});
  d.RunUntilTick(5);
  EXPECT_EQ(impl.FrontApplication(), 1);
  EXPECT_EQ(starts[1], 1);
  EXPECT_TRUE(ShowsBarOf(d, 1));
  EXPECT_EQ(events, (std::vector<std::string>{"1:2", "1:2"}));
}

// A module image: the header, its data, and a dependency section laid out as a linker would.
bool moduleRan = false;
void ModuleEntry() {
  moduleRan = true;
}

struct alignas(8) ModuleImage {
  RimHeader header;
  char name[9];
  int32_t stackSize;
  alignas(8) uint8_t section[64];
  uint32_t sectionSize;
};

// Appends a dependency record at `at` (8-byte aligned) and returns the end of it.
uint32_t PutRecord(uint8_t* section, uint32_t at, const char* name, uint32_t version) {
  RimDependencyHead head{};
  head.self = 0;  // the record's own address, as a distance from the field: 0
  head.version = version;
  std::memcpy(section + at, &head, sizeof head);
  std::memcpy(section + at + sizeof head, name, std::strlen(name) + 1);
  return at + static_cast<uint32_t>(sizeof head + std::strlen(name) + 1);
}

void Build(ModuleImage& image, const std::vector<std::pair<const char*, uint32_t>>& records) {
  std::memset(&image, 0, sizeof image);
  std::memcpy(image.name, "Leapwick", 9);
  image.stackSize = 24048;
  FillModuleHeader(&image.header, &ModuleEntry, image.name, &image.stackSize);
  uint32_t at = 0;
  uint32_t end = 0;
  for (const auto& [name, v] : records) {
    end = PutRecord(image.section, at, name, v);
    at = (end + 7) & ~7u;
  }
  image.sectionSize = end;
}

TEST(ModuleLoader, ChecksTheDependencyRecordsTheModuleDeclared) {
  const std::vector<std::pair<const char*, uint32_t>> game = {
      {"Database", 0x00020113}, {"UI32", 0x0002010F}, {"Ribbon", 0x00020111}};
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, uint32_t>> records;
    void (*spoil)(ModuleImage&);
    const char* error;  // a part of it; null when it loads
  };
  const std::vector<Case> cases = {
      {"the game's three records", game, nullptr, nullptr},
      {"an older minor version", {{"UI32", 0x00020101}}, nullptr, nullptr},
      {"a newer version", {{"UI32", 0x00020110}}, nullptr, "needs UI32 2.1.16"},
      {"another major version", {{"Database", 0x00030000}}, nullptr, "needs Database 3.0.0"},
      {"a library the device lacks", {{"Camera", 0x00010000}}, nullptr, "Camera"},
      {"a record not pointing at itself", game, [](ModuleImage& m) { m.section[0] = 8; },
       "malformed"},
      {"a name without its end", game, [](ModuleImage& m) { m.sectionSize -= 1; },
       "no library name"},
      {"a record cut short", game, [](ModuleImage& m) { m.sectionSize += 10; }, "cut short"},
  };
  // Each case gets an image of its own: the loader keeps what was declared.
  static ModuleImage images[16];
  ASSERT_LE(cases.size() + 2, std::size(images));
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    ModuleImage& image = images[i];
    Build(image, c.records);
    if (c.spoil != nullptr) c.spoil(image);
    RimDeclareDependencies(&image.header, image.section, image.sectionSize);
    moduleRan = false;
    Device d(DeviceConfig{});
    std::string error;
    const bool loads = d.PowerOn(&image.header, &error);
    EXPECT_EQ(loads, c.error == nullptr) << c.name << ": " << error;
    EXPECT_EQ(moduleRan, loads) << c.name;
    if (c.error != nullptr) {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    }
  }
  // Records declared one at a time, in any order, are each checked.
  ModuleImage& apart = images[cases.size()];
  Build(apart, {{"Database", 0x00020113}, {"UI32", 0x0002010F}, {"Ribbon", 0x00020121}});
  RimDeclareDependencies(&apart.header, apart.section + 24, 16);
  RimDeclareDependencies(&apart.header, apart.section, 24);
  {
    Device d(DeviceConfig{});
    EXPECT_TRUE(d.PowerOn(&apart.header));
  }
  RimDeclareDependencies(&apart.header, apart.section + 40, 17);
  {
    Device d(DeviceConfig{});
    std::string error;
    EXPECT_FALSE(d.PowerOn(&apart.header, &error));
    EXPECT_NE(error.find("needs Ribbon 2.1.33"), std::string::npos) << error;
  }
  // A module that declares no records is loaded without the check.
  ModuleImage& plain = images[cases.size() + 1];
  Build(plain, {});
  Device d(DeviceConfig{});
  EXPECT_TRUE(d.PowerOn(&plain.header));
}

}  // namespace
