// What keys, wheel events and ticks do while a game is shown, running or paused.
#include "sound/note_player.h"
#include "tests/play/play_fixture.h"
#include "tests/support/device_messages.h"

namespace {

using PlayMessages = PlayFixture;

TEST_F(PlayMessages, RollsSetTheFacingAtOnceAndTheStepForTheNextTick) {
  GroundRow(-12, 200);
  screen->HandlePlayMessage(Keypad(kEventWheelUp));
  EXPECT_EQ(screen->playState.facingForward, 0);
  EXPECT_EQ(screen->playState.pendingMove, 0);
  // Several rolls between two ticks make one step, in the direction of the last.
  screen->HandlePlayMessage(Keypad(kEventWheelDown));
  screen->HandlePlayMessage(Keypad(kEventWheelDown));
  EXPECT_EQ(screen->playState.facingForward, 1);
  EXPECT_EQ(screen->heroX, 10);
  Message tick;
  tick.device = kDeviceTimer;
  tick.event = kEventTimerExpired;
  screen->HandlePlayMessage(tick);
  EXPECT_EQ(screen->heroX, 17);
  EXPECT_EQ(screen->playState.pendingMove, 2);
}

TEST_F(PlayMessages, AJumpStartsOnlyFromTheGroundOrALift) {
  struct Case {
    const char* what;
    uint8_t airborne, onLift;
    int32_t airTicks;
    Message message;
    int32_t airTicksAfter;
  };
  const Case cases[] = {
      {"click standing", 0, 0, 7, Keypad(kEventWheelClick), 0},
      {"space standing", 0, 0, 7, Keypad(kEventKeyDown, 32), 0},
      {"click rising", 1, 0, 3, Keypad(kEventWheelClick), 3},
      {"click falling", 1, 0, 12, Keypad(kEventWheelClick), 12},
      {"click on a lift", 1, 1, 21, Keypad(kEventWheelClick), 0},
  };
  for (const Case& c : cases) {
    screen->airborne = c.airborne;
    screen->onLift = c.onLift;
    screen->airTicks = c.airTicks;
    screen->HandlePlayMessage(c.message);
    EXPECT_EQ(screen->airTicks, c.airTicksAfter) << c.what;
    EXPECT_EQ(screen->airborne, 1) << c.what;
  }
}

// No jump is kept for later: a click while the hero is still in the air, even in the tick
// before he lands, is gone once he stands.
TEST_F(PlayMessages, AClickInTheLastTickOfAFallIsDropped) {
  GroundRow(-12, 200);
  screen->heroY = 122;  // feet on the ground's top: the next tick lands him
  screen->airborne = 1;
  screen->airTicks = 12;
  screen->HandlePlayMessage(Keypad(kEventWheelClick));
  EXPECT_EQ(screen->airTicks, 12);
  screen->HandlePlayMessage(Tick());
  EXPECT_EQ(screen->airborne, 0);
  EXPECT_EQ(screen->heroY, 122);
  screen->HandlePlayMessage(Tick());
  EXPECT_EQ(screen->airborne, 0) << "the dropped click does not jump after the landing";
  EXPECT_EQ(screen->heroY, 122);
  screen->HandlePlayMessage(Keypad(kEventWheelClick));
  screen->HandlePlayMessage(Tick());
  EXPECT_EQ(screen->heroY, 114) << "a click on the ground does";
}

// A pause keeps the step that a roll queued; the first tick after the pause takes it.
TEST_F(PlayMessages, AStepQueuedBeforeAPauseIsTakenOnResume) {
  GroundRow(-12, 200);
  screen->HandlePlayMessage(Keypad(kEventWheelDown));
  screen->HandlePlayMessage(Keypad(kEventKeyDown, 'P'));
  screen->HandlePlayMessage(Tick());  // a paused game takes no step, even on a tick
  EXPECT_EQ(screen->heroX, 10);
  EXPECT_EQ(screen->playState.pendingMove, 1);
  screen->HandlePlayMessage(Keypad(kEventKeyDown, 'P'));
  EXPECT_EQ(screen->heroX, 10);
  screen->HandlePlayMessage(Tick());
  EXPECT_EQ(screen->heroX, 17);
  EXPECT_EQ(screen->playState.pendingMove, 2);
}

TEST_F(PlayMessages, WhilePausedOnlyThePauseKeyAndEscapeCount) {
  GroundRow(-12, 200);
  screen->HandlePlayMessage(Keypad(kEventKeyDown, 'p'));
  EXPECT_EQ(screen->resumable, 1);
  EXPECT_EQ(StopMusic, 1);
  const Message ignored[] = {Keypad(kEventWheelDown), Keypad(kEventWheelUp),
                             Keypad(kEventWheelClick), Keypad(kEventKeyDown, 32)};
  Message tick;
  tick.device = kDeviceTimer;
  tick.event = kEventTimerExpired;
  screen->playState.facingForward = 1;
  for (const Message& m : ignored) screen->HandlePlayMessage(m);
  screen->HandlePlayMessage(tick);
  EXPECT_EQ(screen->playState.facingForward, 1);
  EXPECT_EQ(screen->playState.pendingMove, 2);
  EXPECT_EQ(screen->airborne, 0);
  EXPECT_EQ(screen->heroX, 10);

  // Escape suspends the paused game without asking.
  screen->HandlePlayMessage(Keypad(kEventKeyDown, 27));
  EXPECT_EQ(screen->playState.playing, 0);
  EXPECT_EQ(screen->resumable, 1);
  EXPECT_EQ(screen->terrain.count, 14);
}

TEST_F(PlayMessages, ThePauseKeyTogglesEitherCase) {
  for (int32_t key : {'P', 'p'}) {
    screen->resumable = 0;
    screen->HandlePlayMessage(Keypad(kEventKeyDown, key));
    EXPECT_EQ(screen->resumable, 1) << char(key);
    screen->HandlePlayMessage(Keypad(kEventKeyDown, key == 'P' ? 'p' : 'P'));
    EXPECT_EQ(screen->resumable, 0) << char(key);
    EXPECT_EQ(screen->playState.playing, 1);
  }
}

}  // namespace
