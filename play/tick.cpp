// One step of the world, run on every expiry of timer 1 while a game is running.
#include "play/game_screen.h"

void GameScreen::Tick() {
  // Lifts move before the hero, so a rider lands on their new position in the same tick.
  bool redraw = MoveLifts();
  if (HorizontalStep()) redraw = true;
  // A step that ended the game (the last level finished, the last life lost) ends the tick: a
  // walker at the pole must not cost a life in a game that is over and so start it again.
  if (playState.playing != 1) return;
  if (VerticalStep()) redraw = true;
  if (playState.playing != 1) return;
  bool lifeLost = false;
  const bool walkersMoved = MoveWalkers(&lifeLost);
  // A walker that caught the hero ends the tick; the lost life has shown what it needs.
  if (lifeLost) return;
  if (walkersMoved || redraw) Redraw();
}
