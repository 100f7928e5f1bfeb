// One step of the world, run on every expiry of timer 1 while a game is running.
#include "play/game_screen.h"

void GameScreen::Tick() {
  // Lifts move before the hero, so a rider lands on their new position in the same tick.
  bool redraw = MoveLifts();
  if (HorizontalStep()) redraw = true;
  if (VerticalStep()) redraw = true;
  bool lifeLost = false;
  const bool walkersMoved = MoveWalkers(&lifeLost);
  // A walker that caught the hero ends the tick; the lost life has shown what it needs.
  if (lifeLost) return;
  if (walkersMoved || redraw) Redraw();
}
