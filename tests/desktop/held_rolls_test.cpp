// Held arrow keys in a terminal, on a fake clock: rolls every 50 ms from the press, across a
// legacy terminal's autorepeat delay, until the release or the end of the terminal's repeats.
#include "host/terminal/held_rolls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct KeyAt {
  int64_t ms;
  int32_t key;  // 'C' right (rolls down), 'D' left (rolls up)
  KeyPhase phase = KeyPhase::Press;
};

struct RollAt {
  int64_t ms;
  device::InputKind roll;
};

// Runs the timeline a millisecond at a time, as a host that wakes for every key and deadline
// would, and returns every roll with its time.
std::vector<RollAt> Play(const std::vector<KeyAt>& keys, bool reportsReleases, int64_t untilMs,
                         HeldRolls* rolls) {
  std::vector<RollAt> out;
  size_t next = 0;
  device::InputKind roll;
  for (int64_t now = 0; now <= untilMs; ++now) {
    for (; next < keys.size() && keys[next].ms == now; ++next) {
      const device::InputKind kind =
          keys[next].key == 'D' ? device::InputKind::RollUp : device::InputKind::RollDown;
      if (rolls->Key(keys[next].key, kind, keys[next].phase, reportsReleases, now, &roll)) {
        out.push_back({now, roll});
      }
    }
    while (rolls->Due(now, &roll)) out.push_back({now, roll});
  }
  return out;
}

// A legacy terminal's held key: the press, then after `delayMs` repeats every `intervalMs`
// until `releaseMs`, leaving out those in [gapFrom, gapTo).
std::vector<KeyAt> Held(int32_t key, int64_t pressMs, int64_t delayMs, int64_t intervalMs,
                        int64_t releaseMs, int64_t gapFrom = 0, int64_t gapTo = 0) {
  std::vector<KeyAt> keys = {{pressMs, key}};
  for (int64_t t = pressMs + delayMs; t < releaseMs; t += intervalMs) {
    if (t < gapFrom || t >= gapTo) keys.push_back({t, key});
  }
  return keys;
}

std::vector<int64_t> Times(const std::vector<RollAt>& rolls) {
  std::vector<int64_t> times;
  for (const RollAt& roll : rolls) times.push_back(roll.ms);
  return times;
}

std::vector<int64_t> Every50(int64_t from, int64_t to) {
  std::vector<int64_t> times;
  for (int64_t t = from; t <= to; t += 50) times.push_back(t);
  return times;
}

TEST(HeldRolls, ALegacyTerminalsHeldKeyWalksAcrossAShortDelayAndStopsWithItsRepeats) {
  struct Case {
    const char* what;
    int64_t delayMs, intervalMs;
    bool hesitates;  // the delay is longer than a tap's walk: a pause until the first repeat
  };
  const Case cases[] = {
      {"a quick 250 ms and 30 ms", 250, 30, false},
      {"xset r rate 200 25: 200 ms and 40 ms", 200, 40, false},
      {"X's 660 ms and 40 ms (xterm's default)", 660, 40, true},
      {"a desktop's 500 ms and 33 ms", 500, 33, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeldRolls rolls;
    // Held from 0 until 1600: the last repeat comes before 1600, a release comes after it.
    const std::vector<KeyAt> keys = Held('C', 0, c.delayMs, c.intervalMs, 1600);
    const int64_t lastRepeat = keys.back().ms;
    const std::vector<int64_t> times = Times(Play(keys, false, 3000, &rolls));
    ASSERT_FALSE(times.empty());
    // One roll every 50 ms from the press (and from the first repeat, after a hesitation),
    // until at most the terminal's repeat interval (and a margin) after its last repeat.
    if (c.hesitates) {
      std::vector<int64_t> expected = Every50(0, HeldRolls::kFirstRepeatWaitMs - 50);
      const std::vector<int64_t> walk = Every50(c.delayMs, times.back());
      expected.insert(expected.end(), walk.begin(), walk.end());
      EXPECT_EQ(times, expected);
    } else {
      EXPECT_EQ(times, Every50(0, times.back()));
    }
    EXPECT_GE(times.back() + 50, lastRepeat);
    EXPECT_LE(times.back(), lastRepeat + c.intervalMs + 16);
    EXPECT_EQ(rolls.IntervalMs(), c.intervalMs);
    EXPECT_EQ(rolls.Deadline(), -1);
  }
}

TEST(HeldRolls, ALeapWhileAWalkingKeyIsHeldWalksOnThroughTheLeap) {
  // X repeats only the last key pressed: after the space bar, Right sends nothing more, held or
  // not. The walk goes on for the leap's length, then ends.
  const std::vector<KeyAt> keys = Held('C', 0, 660, 40, 1000);
  HeldRolls rolls;
  std::vector<int64_t> times;
  device::InputKind roll;
  size_t next = 0;
  for (int64_t now = 0; now <= 4000; ++now) {
    for (; next < keys.size() && keys[next].ms == now; ++next) {
      if (rolls.Key('C', device::InputKind::RollDown, KeyPhase::Press, false, now, &roll))
        times.push_back(now);
    }
    if (now == 1000) rolls.Leap(false, now);
    while (rolls.Due(now, &roll)) times.push_back(now);
  }
  ASSERT_FALSE(times.empty());
  EXPECT_EQ(times.back(), 1000 + HeldRolls::kLeapCarryMs - 50 + 10) << "rolls until the landing";
  for (size_t i = 1; i < times.size(); ++i) {
    if (times[i] > 700) {
      EXPECT_EQ(times[i] - times[i - 1], 50) << times[i];
    }
  }
  EXPECT_EQ(rolls.Deadline(), -1);
  // Right typed with the leap in one burst is a tap, not a walk held into the leap.
  HeldRolls burst;
  ASSERT_TRUE(burst.Key('C', device::InputKind::RollDown, KeyPhase::Press, false, 0, &roll));
  burst.Leap(false, 5);
  std::vector<int64_t> tapped;
  for (int64_t now = 0; now <= 3000; ++now) {
    while (burst.Due(now, &roll)) tapped.push_back(now);
  }
  EXPECT_EQ(tapped, Every50(50, HeldRolls::kFirstRepeatWaitMs - 50));
  // Nothing held, or a terminal that reports releases: a leap starts no walk.
  for (const bool reportsReleases : {false, true}) {
    HeldRolls idle;
    idle.Leap(reportsReleases, 100);
    EXPECT_FALSE(idle.Due(200, &roll));
    EXPECT_EQ(idle.Deadline(), -1);
  }
}

TEST(HeldRolls, ALegacyTapOfAWalkingKeyRollsOnWhileUpAndDownRollOnceAKey) {
  // Without releases a tap cannot be told from the start of a hold: Right walks on for a
  // quarter of a second, two or three steps.
  HeldRolls rolls;
  EXPECT_EQ(Times(Play({{100, 'C'}}, false, 2000, &rolls)),
            Every50(100, 100 + HeldRolls::kFirstRepeatWaitMs - 50));

  // Up and Down move a menu's highlight: a tap is one roll, a hold is the terminal's own.
  HeldRolls menu;
  std::vector<KeyAt> keys = {{0, 'B'}, {200, 'B'}, {400, 'A'}};
  const std::vector<KeyAt> held = Held('B', 1000, 500, 33, 1700);
  keys.insert(keys.end(), held.begin(), held.end());
  std::vector<int64_t> expected;
  for (const KeyAt& key : keys) expected.push_back(key.ms);
  EXPECT_EQ(Times(Play(keys, false, 3000, &menu)), expected);

  // Down while Right walks ends the walk.
  HeldRolls turning;
  const std::vector<RollAt> out = Play({{0, 'C'}, {120, 'B'}}, false, 1000, &turning);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out.back().ms, 120);
}

TEST(HeldRolls, ALateRepeatCarriesTheHoldOnAndAnotherKeyTakesOver) {
  HeldRolls rolls;
  // A network stall holds back the repeats between 1000 and 1100: the hold ends for a moment
  // and goes on with the repeat after them, the last one, as a hold of a key that repeats, not
  // as a new press whose autorepeat delay is bridged.
  std::vector<KeyAt> keys = Held('C', 0, 200, 33, 1130, 1000, 1100);
  ASSERT_EQ(keys.back().ms, 1124);
  // Then Left: the terminal repeats only the last key pressed, so Right is over at once.
  const std::vector<KeyAt> left = Held('D', 2000, 500, 33, 3000);
  keys.insert(keys.end(), left.begin(), left.end());
  const std::vector<RollAt> out = Play(keys, false, 4000, &rolls);
  int64_t lastRight = -1;
  int64_t firstLeft = -1;
  for (size_t i = 0; i < out.size(); ++i) {
    if (i > 0 && out[i].ms < 1600) {
      // No longer than the stall, and the rolls' spacing kept when the hold goes on.
      EXPECT_LE(out[i].ms - out[i - 1].ms, 1124 - 992) << out[i].ms;
      EXPECT_GE(out[i].ms - out[i - 1].ms, 50) << out[i].ms;
    }
    if (out[i].roll == device::InputKind::RollDown) lastRight = out[i].ms;
    if (out[i].roll == device::InputKind::RollUp && firstLeft < 0) firstLeft = out[i].ms;
  }
  EXPECT_LE(lastRight, 1124 + 50);
  EXPECT_EQ(firstLeft, 2000);

  // Right held, Left pressed while Right repeats: Left's rolls from its press, Right's none.
  HeldRolls switching;
  std::vector<KeyAt> both = Held('C', 0, 500, 33, 1000);
  both.push_back({1000, 'D'});
  const std::vector<RollAt> turned = Play(both, false, 1300, &switching);
  for (const RollAt& roll : turned) {
    EXPECT_EQ(roll.roll, roll.ms < 1000 ? device::InputKind::RollDown : device::InputKind::RollUp)
        << roll.ms;
  }
}

TEST(HeldRolls, WithReleasesAKeyRollsFromPressToReleaseWhateverItsRepeatsDo) {
  HeldRolls rolls;
  // Held for two seconds with no repeats at all (autorepeat off), then released.
  EXPECT_EQ(Times(Play({{0, 'C'}, {2000, 'C', KeyPhase::Release}}, true, 3000, &rolls)),
            Every50(0, 1950));

  // The terminal's repeats are no new presses; a repeat whose press went missing starts it.
  HeldRolls repeating;
  const std::vector<KeyAt> keys = {{0, 'C', KeyPhase::Repeat},
                                   {500, 'C', KeyPhase::Repeat},
                                   {533, 'C', KeyPhase::Repeat},
                                   {600, 'C', KeyPhase::Release}};
  EXPECT_EQ(Times(Play(keys, true, 1000, &repeating)), Every50(0, 550));

  // Two keys: the one pressed last rolls; when it is released the other goes on.
  HeldRolls two;
  const std::vector<KeyAt> both = {
      {0, 'C'}, {500, 'D'}, {1000, 'D', KeyPhase::Release}, {1500, 'C', KeyPhase::Release}};
  const std::vector<RollAt> out = Play(both, true, 2000, &two);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back().ms, 1450);
  for (const RollAt& roll : out) {
    const bool left = roll.ms >= 500 && roll.ms < 1000;
    EXPECT_EQ(roll.roll, left ? device::InputKind::RollUp : device::InputKind::RollDown) << roll.ms;
  }
}

TEST(HeldRolls, ReleaseAllStopsEitherKindOfHold) {
  for (const bool reportsReleases : {false, true}) {
    HeldRolls rolls;
    device::InputKind roll;
    ASSERT_TRUE(
        rolls.Key('C', device::InputKind::RollDown, KeyPhase::Press, reportsReleases, 0, &roll));
    EXPECT_EQ(rolls.Deadline(), 50);
    rolls.ReleaseAll();
    EXPECT_EQ(rolls.Deadline(), -1);
    EXPECT_FALSE(rolls.Due(1000, &roll));
  }
}

}  // namespace
