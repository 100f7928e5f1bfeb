// UI32 on a running device: the modal question and status boxes take the thread's messages and
// give the screen back as it was; the installed font becomes the font of the Lcd text calls.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/device/device.h"
#include "platform/device/device_impl.h"
#include "platform/rim.h"
#include "platform/ui.h"

namespace {

using device::InputEvent;
using device::InputKind;

// The starting values are ones that no expected result uses, so a modal box that did not return
// within the run fails the comparison instead of passing by chance.
struct Outcome {
  int32_t answer = -100;
  int64_t endedMs = -1;
  bool screenBack = false;
};
// The scene runs inside the device and has no return value, so RunModal leaves its results here
// for the test to read after the run.
Outcome outcome;

// The bytes are copied out, because the surface itself goes on changing and the tests compare an
// earlier state with a later one.
std::vector<uint8_t> Surface() {
  std::vector<uint8_t> pixels;
  device::CurrentDevice()->DrawOnCallerSurface(
      [&](Bitmap* s) { pixels.assign(s->Data(), s->Data() + s->ByteSize()); });
  return pixels;
}

// Shows a titled screen, runs `modal` and notes its result, its end and whether the screen
// came back unchanged.
void RunModal(const std::function<int32_t(UiApplication&)>& modal) {
  UiScreen screen;
  TitleField title(0, -1, 0, 1);
  title.SetText("Behind", -1);
  screen.SetTitleField(&title, 0);
  UiApplication app;
  app.ShowScreen(&screen);
  // The copy is taken after ShowScreen and before the modal call, so it holds the titled screen
  // that the box has to bring back.
  const std::vector<uint8_t> before = Surface();
  outcome.answer = modal(app);
  outcome.endedMs = device::CurrentDevice()->NowMs();
  outcome.screenBack = Surface() == before;
  // With the results noted, the thread goes on waiting for messages, which keeps the screen and
  // the application alive until the device is gone.
  for (;;) {
    Message m;
    RimGetMessage(&m);
  }
}

Outcome RunOnDevice(std::function<int32_t(UiApplication&)> modal,
                    const std::vector<std::pair<int, InputEvent>>& input) {
  // The outcome is shared by the cases, so it is cleared first; otherwise a box that hangs would
  // appear to have the result of the case before.
  outcome = Outcome{};
  device::Device d(device::DeviceConfig{});
  d.PowerOnWithEntry([modal] { RunModal(modal); });
  for (const auto& [tick, e] : input) d.PostInputAtTick(tick, e);
  // A tick is 10 ms, so this runs for 20 seconds, enough for the longest box here with its 1500
  // ticks.
  d.RunUntilTick(2000);
  return outcome;
}

int32_t Ask(UiApplication& app) {
  QuestionBox box("Keep the game?", 0, 0);
  return box.Ask(&app);
}

TEST(QuestionBoxOnTheDevice, AnswersAndGivesTheScreenBack) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, InputEvent>> input;
    int32_t answer;
    int64_t endedMs;
  };
  // The end time follows from the tick of the deciding input: a click at tick 3 ends the box at 30
  // ms. In the last case the roll at tick 2 highlights No, yet Escape at tick 5 still answers yes,
  // at 50 ms.
  const std::vector<Case> cases = {
      {"click: yes", {{3, {InputKind::Click, 0}}}, 0, 30},
      {"down, click: no", {{3, {InputKind::RollDown, 0}}, {4, {InputKind::Click, 0}}}, 1, 40},
      {"n at once", {{2, {InputKind::Key, 'n'}}}, 1, 20},
      {"Escape: yes", {{2, {InputKind::RollDown, 0}}, {5, {InputKind::Key, 27}}}, 0, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = RunOnDevice(Ask, c.input);
    EXPECT_EQ(o.answer, c.answer);
    EXPECT_EQ(o.endedMs, c.endedMs);
    EXPECT_TRUE(o.screenBack);
  }
}

TEST(StatusBoxOnTheDevice, ShowsForItsTimeUnlessAClickOrAKeyEndsIt) {
  // The returned 0 just satisfies RunModal's signature; these cases check the end time and the
  // restored screen.
  auto show = [](UiApplication&) {
    StatusBox("Saving...", 100).Show();
    return 0;
  };
  struct Case {
    const char* name;
    std::vector<std::pair<int, InputEvent>> input;
    int64_t endedMs;
  };
  // The rolls at ticks 10 and 20 neither end the box nor extend it: it still closes after 100
  // ticks, at 1000 ms.
  const std::vector<Case> cases = {
      {"its whole time", {}, 1000},
      {"rolls do not end it", {{10, {InputKind::RollDown, 0}}, {20, {InputKind::RollUp, 0}}}, 1000},
      {"a click ends it early", {{30, {InputKind::Click, 0}}}, 300},
      {"a key ends it early", {{7, {InputKind::Key, 'q'}}}, 70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = RunOnDevice(show, c.input);
    EXPECT_EQ(o.endedMs, c.endedMs);
    EXPECT_TRUE(o.screenBack);
  }
  const Outcome other = RunOnDevice(
      [](UiApplication&) {
        StatusBox("Game Over", 0, 1500).Show();
        return 0;
      },
      {});
  EXPECT_EQ(other.endedMs, 15000) << "the three-argument form takes its time last";
}

TEST(StatusBoxOnTheDevice, ATextTooLongForTheSmallDisplayTurnsItsPages) {
  static const char kLong[] =
      "You have reached the end of the game!\n\nThe lost lantern of Leapwick is still out there: "
      "its search has to wait for a later version.\n\nThank you for playing.\n";
  // The page count depends on the size passed in, so it is asked for instead of written down. A
  // font or layout change may alter it without breaking the test, as long as the text still needs
  // two pages on the small display.
  const int32_t pages = StatusBox(kLong, 300).PageCount(132, 65);
  ASSERT_GE(pages, 2);
  EXPECT_EQ(StatusBox(kLong, 300).PageCount(160, 160), 1) << "it fits the large display";
  // The pages divide the 300 ticks evenly. With two pages each gets 150: the samples are taken at
  // ticks 75 and 225, and a key at tick 155 falls on the second page and ends the box at 1550 ms.
  const int64_t share = 300 / pages;
  struct Case {
    const char* name;
    std::vector<std::pair<int, InputEvent>> input;
    int64_t endedMs;
  };
  const std::vector<Case> cases = {
      {"all its pages in its time", {}, 3000},
      {"a key ends it on its second page",
       {{static_cast<int>(share) + 5, {InputKind::Key, 'q'}}},
       (share + 5) * 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    outcome = Outcome{};
    // This device is set up by hand because RunOnDevice uses the default configuration and runs
    // through in one go, while this test needs the small display and has to stop on each page.
    device::Device d(device::DeviceConfig{device::DeviceType::Small});
    d.PowerOnWithEntry([] {
      RunModal([](UiApplication&) {
        StatusBox(kLong, 300).Show();
        return 0;
      });
    });
    for (const auto& [tick, e] : c.input) d.PostInputAtTick(tick, e);
    std::vector<std::vector<uint8_t>> seen;
    for (int32_t page = 0; page < pages; ++page) {
      // Sampling in the middle of a page's share stays clear of the moment when it turns.
      d.RunUntilTick(page * share + share / 2);
      seen.push_back(d.ReadDisplay().pixels);
    }
    d.RunUntilTick(2000);
    EXPECT_EQ(outcome.endedMs, c.endedMs);
    EXPECT_TRUE(outcome.screenBack);
    // Neighbouring pages are compared just for the undisturbed run. After an early end, later
    // samples would show the screen behind the box, and with more than two pages they could be
    // equal.
    if (c.input.empty()) {
      for (size_t i = 1; i < seen.size(); ++i) EXPECT_NE(seen[i], seen[i - 1]) << "page " << i;
    }
  }
}

TEST(PopupMenuOnTheDevice, ClosingGivesTheScreenBack) {
  const Outcome o = RunOnDevice(
      [](UiApplication& app) {
        static const char* const items[3] = {"__", "One", "Two"};
        UiMenu menu(items, 3);
        app.PopupMenu(&menu);
        const std::vector<uint8_t> withPopup = Surface();
        // The roll is built here and handed straight to the application, so no input is posted and
        // the surface can be compared on both sides of the call.
        Message down;
        down.device = kDeviceKeypad;
        down.event = kEventWheelDown;
        app.HandleMessage(&down);
        const bool moved = Surface() != withPopup;
        app.ClosePopup();
        // After closing, the highlight should be -1. A highlight that did not move on the display
        // gives -50 instead, so the two failures can be told apart.
        return moved ? app.PopupHighlight() : -50;
      },
      {});
  EXPECT_EQ(o.answer, -1) << "the highlight moved on the display, and closing cleared it";
  EXPECT_TRUE(o.screenBack);
}

TEST(UiFont, TheInstalledFontIsTheFontOfTheTextCalls) {
  // Each strip byte is one column of eight pixels. The offsets mark where glyphs begin, with one
  // more for the end of the last: A and B take 4 columns and C takes 3, which makes the 11
  // expected for "ABC". The fourth column of A is empty, so drawing at x 10 leaves x 13 clear.
  static const uint8_t strip[3 * 4] = {0xFF, 0xFF, 0xFF, 0, 0x81, 0x81, 0x81, 0, 0x18, 0x18, 0, 0};
  static const uint16_t offsets[4] = {0, 4, 8, 11};
  static const FontRecord record{'A', 'C', 4, 8, 9, strip, offsets};
  // Static, so the entry can set them without a capture; -1 would show that it did not get that
  // far.
  static int32_t height = -1, width = -1;
  device::Device d(device::DeviceConfig{});
  d.PowerOnWithEntry([] {
    UiApplication app;
    UiFont font(&record);
    app.InstallFont(0, &font);
    app.InstallFont(1, &font);
    app.StartApplication();
    height = LcdGetFontHeight(-1);
    width = LcdGetStringWidth("ABC", -1, -1);
    LcdPutStringXY(10, 20, "A", -1, 0);
  });
  // The results are read without running the device further, so the entry must have finished by
  // the time PowerOnWithEntry returns.
  EXPECT_EQ(height, 9);
  EXPECT_EQ(width, 11);
  EXPECT_TRUE(d.ReadDisplay().Pixel(10, 20));
  EXPECT_FALSE(d.ReadDisplay().Pixel(13, 20));
}

}  // namespace
