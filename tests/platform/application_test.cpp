// Applications on the device: surfaces of their own, input to the front application, the Home
// key, and text in the current font.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/device/device.h"
#include "platform/device/device_impl.h"
#include "platform/device/device_testing.h"
#include "platform/rim.h"

namespace {

using device::Device;
using device::DeviceConfig;
using device::InputEvent;
using device::InputKind;

std::vector<std::string> received;

// A solid square picture.
struct Square {
  Bitmap bitmap;
  uint8_t pixels[8 * 2];
  Square() : bitmap(8, 16, pixels) {
    for (uint8_t& b : pixels) b = 0xFF;
  }
};

// Each application paints a black square at an x of its own, then reports every message.
template <int X>
void PaintingApp() {
  static Square square;
  LcdClearDisplay();
  LcdCopyBitmapToDisplay(&square.bitmap, X, 4);
  for (;;) {
    Message m;
    RimGetMessage(&m);
    received.push_back("app" + std::to_string(X) + " " + std::to_string(m.device) + "/" +
                       std::to_string(m.event));
  }
}

bool Black(const device::DisplayImage& image, int32_t x, int32_t y) {
  return image.Pixel(x, y);
}

TEST(Applications, EachKeepsItsOwnPictureAndTheFrontOneGetsTheInput) {
  received.clear();
  Device d(DeviceConfig{});
  d.PowerOnWithEntry([] {
    auto* dev = device::CurrentDevice();
    dev->RegisterApplication("One", nullptr, PaintingApp<10>, 24048);
    dev->RegisterApplication("Two", nullptr, PaintingApp<50>, 24048);
  });
  // The first application was opened at power-on; the second has not started.
  auto* impl = &device::ImplForTests(d);
  ASSERT_EQ(impl->Applications().size(), 2u);
  EXPECT_EQ(impl->FrontApplication(), 1);
  EXPECT_TRUE(impl->Applications()[0].started);
  EXPECT_FALSE(impl->Applications()[1].started);
  auto shown = d.ReadDisplay();
  EXPECT_TRUE(Black(shown, 10, 4));
  EXPECT_FALSE(Black(shown, 50, 4));

  d.PostInputAtTick(1, InputEvent{InputKind::Click, 0});
  d.PostInputAtTick(2, InputEvent{InputKind::Home, 0});
  d.PostInputAtTick(3, InputEvent{InputKind::RollUp, 0});  // home in front: nobody gets it
  d.RunUntilTick(3);
  EXPECT_EQ(impl->FrontApplication(), device::kHomeScreen);
  EXPECT_FALSE(Black(d.ReadDisplay(), 10, 4)) << "the home screen has a surface of its own";

  const uint64_t changes = d.DisplayChanges();
  impl->BringToFront(2);
  d.RunUntilTick(4);
  EXPECT_GT(d.DisplayChanges(), changes);
  shown = d.ReadDisplay();
  EXPECT_FALSE(Black(shown, 10, 4));
  EXPECT_TRUE(Black(shown, 50, 4));

  impl->BringToFront(1);  // back again: its picture was kept, its thread not started again
  d.PostInputAtTick(5, InputEvent{InputKind::RollDown, 0});
  d.RunUntilTick(5);
  shown = d.ReadDisplay();
  EXPECT_TRUE(Black(shown, 10, 4));
  EXPECT_FALSE(Black(shown, 50, 4));
  EXPECT_EQ(received, (std::vector<std::string>{"app10 2/516", "app10 42/0", "app10 2/519"}));
}

TEST(Applications, StartOnHomeLeavesEveryApplicationClosed) {
  DeviceConfig config;
  config.startOnHome = true;
  Device d(config);
  d.PowerOnWithEntry(
      [] { device::CurrentDevice()->RegisterApplication("One", nullptr, PaintingApp<10>, 0); });
  EXPECT_EQ(device::ImplForTests(d).FrontApplication(), device::kHomeScreen);
  EXPECT_FALSE(device::ImplForTests(d).Applications()[0].started);
}

TEST(Applications, AThreadThatThrowsIsNamedByItsApplicationsProcessName) {
  Device d(DeviceConfig{});
  ::testing::internal::CaptureStderr();
  d.PowerOnWithEntry([] {
    device::CurrentDevice()->RegisterApplication(
        "One", nullptr,
        [] {
          PidRecord pid;
          pid.name = "OneProcess";
          RimSetPID(&pid);
          RimCreateThread([] { throw std::runtime_error("thrown on purpose"); }, 1000);
          RimSleep(1000);
        },
        0);
  });
  d.RunUntilTick(5);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find(" of OneProcess ended by an exception: thrown on purpose\n"),
            std::string::npos)
      << said;
}

TEST(Applications, ThreadsDrawOnTheSurfaceOfTheApplicationThatMadeThem) {
  Device d(DeviceConfig{});
  d.PowerOnWithEntry([] {
    device::CurrentDevice()->RegisterApplication(
        "One", nullptr,
        [] {
          RimCreateThread(
              [] {
                static Square square;
                LcdCopyBitmapToDisplay(&square.bitmap, 100, 0);
              },
              1000);
          RimSleep(1000);
        },
        0);
  });
  d.RunUntilTick(1);
  EXPECT_TRUE(d.ReadDisplay().Pixel(100, 0));
  device::ImplForTests(d).BringToFront(device::kHomeScreen);
  EXPECT_FALSE(d.ReadDisplay().Pixel(100, 0));
}

// A two-glyph font: 'A' three columns wide, 'B' two; every other code is absent.
const uint8_t kStrip[] = {0x7F, 0x09, 0x7F, 0x7F, 0x49};
const uint16_t kOffsets[] = {0, 3, 5};
const FontRecord kFont{'A', 'B', 8, 7, 9, kStrip, kOffsets};

TEST(Text, DrawingCodeMayCallTextServicesWhileItDraws) {
  Device d(DeviceConfig{});
  d.SetFont(&kFont);
  d.PowerOnWithEntry([] {
    device::CurrentDevice()->DrawOnCallerSurface([](Bitmap* surface) {
      LcdRasterOp(kRopBlack, LcdGetStringWidth("AB", -1, -1), 1, nullptr, 0, 0, surface, 0, 0);
      LcdPutStringXY(0, 8, "A", -1, 0);
    });
  });
  const auto shown = d.ReadDisplay();
  EXPECT_TRUE(shown.Pixel(4, 0));
  EXPECT_FALSE(shown.Pixel(5, 0));
  EXPECT_TRUE(shown.Pixel(0, 8));
}

TEST(Text, DrawsAndMeasuresInTheCurrentFont) {
  Device d(DeviceConfig{});
  d.SetFont(&kFont);
  d.PowerOnWithEntry([] {
    LcdClearDisplay();
    for (int32_t i = 0; i < 160; ++i) {  // a black row under the text: cells are opaque
      static Square square;
      LcdCopyBitmapToDisplay(&square.bitmap, i * 8, 3);
    }
    LcdPutStringXY(157, 3, "BA", -1, 0);  // clipped at the right edge
    LcdPutStringXY(-1, 3, "AzB", 2, 0);   // length 2, 'z' has no glyph
  });
  EXPECT_EQ(LcdGetStringWidth("ABBA", -1, -1), 10);
  EXPECT_EQ(LcdGetStringWidth("A?B", -1, -1), 5);
  EXPECT_EQ(LcdGetStringWidth("ABBA", 1, -1), 3);
  EXPECT_EQ(LcdGetFontHeight(-1), 9);
  const auto shown = d.ReadDisplay();
  auto column = [&](int32_t x) {
    uint8_t bits = 0;
    for (int32_t y = 0; y < 8; ++y) bits = static_cast<uint8_t>(bits | shown.Pixel(x, 3 + y) << y);
    return bits;
  };
  // "A" at -1: its first column is cut off.
  EXPECT_EQ(column(0), 0x09);
  EXPECT_EQ(column(1), 0x7F);
  EXPECT_EQ(column(2), 0xFF) << "nothing drawn for the absent 'z' or past the length";
  // "BA" at 157: B's two columns, then A's first.
  EXPECT_EQ(column(157), 0x7F);
  EXPECT_EQ(column(158), 0x49);
  EXPECT_EQ(column(159), 0x7F);
}

}  // namespace
