// The input display's labels: which inputs are shown at an instant, grouped and in what order,
// which are lit, and when the strip changes next.
#include "host/media/input_strip.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace {

InputMark Mark(int64_t ms, device::InputKind kind, int32_t character = 0) {
  InputMark mark;
  mark.ms = ms;
  mark.event.kind = kind;
  mark.event.character = character;
  return mark;
}

const std::deque<InputMark> kMarks = {
    Mark(100, device::InputKind::Click),    Mark(300, device::InputKind::RollDown),
    Mark(310, device::InputKind::RollDown), Mark(320, device::InputKind::RollDown),
    Mark(400, device::InputKind::Key, 27),  Mark(500, device::InputKind::Key, 'p'),
    Mark(600, device::InputKind::Key, 'q'), Mark(700, device::InputKind::Home),
    Mark(800, device::InputKind::RollUp),   Mark(900, device::InputKind::Key, ' '),
    Mark(1000, device::InputKind::Key, 8)};

TEST(InputStrip, ShowsTheLastTwoSecondsNewestFirstWithRunsCounted) {
  const struct {
    int64_t at;
    const char* text;
  } cases[] = {
      {99, ""},  // nothing has reached the handheld yet
      {100, "CLK"},
      {320, "> x3  CLK"},
      {1000, "BKSP  SPC  <  HOME  q  p  ESC  > x3  CLK"},
      {2100, "BKSP  SPC  <  HOME  q  p  ESC  > x3"},  // the click is two seconds old
      {2305, "BKSP  SPC  <  HOME  q  p  ESC  > x2"},
      {3000, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(InputStripText(kMarks, c.at), c.text) << c.at;
  // An interactive host shows a press from the moment it is made, a tick before it arrives.
  EXPECT_EQ(InputStripText(kMarks, 90, 10), "CLK");
  EXPECT_EQ(InputStripText(kMarks, 89, 10), "");
}

TEST(InputStrip, ChangesWhenAnInputComesIsLitForAGameTickAndGoes) {
  const std::deque<InputMark> marks = {Mark(100, device::InputKind::Click),
                                       Mark(150, device::InputKind::RollUp)};
  std::vector<int64_t> changes;
  for (int64_t at = NextInputStripChange(marks, 0); at >= 0; at = NextInputStripChange(marks, at))
    changes.push_back(at);
  EXPECT_EQ(changes, (std::vector<int64_t>{100, 150, 200, 250, 2100, 2150}));

  // The newest is drawn dark with pale letters; after a game tick only its letters are dark.
  const device::DisplayImage lit = InputStrip(marks, 150, 160);
  const device::DisplayImage later = InputStrip(marks, 250, 160);
  // A game tick stepped over (150 to 240): the input of its first device tick is lit at its end.
  EXPECT_TRUE(InputStrip(marks, 240, 160).Pixel(1, 1));
  ASSERT_EQ(lit.height, kInputStripHeight);
  EXPECT_TRUE(lit.Pixel(1, 1));
  EXPECT_FALSE(later.Pixel(1, 1));
  for (int32_t x = 0; x < 160; ++x) ASSERT_TRUE(later.Pixel(x, 0)) << "the rule, " << x;
  // A narrow strip cuts what does not fit and draws nothing outside itself.
  EXPECT_EQ(InputStrip(marks, 150, 9).pixels.size(), size_t(9 * 2));
}

}  // namespace
