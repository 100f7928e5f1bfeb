// The ends of a stretch of play: a lost life, a finished level, game over and the end of the game.
#include "dialogs/settings_store.h"
#include "platform/ui.h"
#include "play/game_screen.h"
#include "sound/note_player.h"
#include "sound/tunes.h"

namespace {

constexpr int32_t kFlagBottom = 86;

bool SoundsOn() {
  return Settings->ReadSwitch(SoundsSwitchId) == 1;
}

const char kEndOfGameText[] =
    "You have reached the end of the game!\n"
    "\n"
    "The lost lantern of Leapwick is still out there: Pelko's search for it has to wait for a "
    "later version.\n"
    "\n"
    "Thank you for playing.\n"
    "\n"
    "- the Leapwick workshop\n"
    "www.leapwick.example\n";

void BuildCurrentLevel(GameScreen& s) {
  switch (s.level) {
    case 2:
      s.BuildLevel2();
      break;
    case 3:
      s.BuildLevel3();
      break;
    default:
      s.BuildLevel1();
      break;
  }
}

}  // namespace

void GameScreen::LoseLife() {
  lives -= 1;
  if (lives == 0) RimMarkRun(RunMark::Over, level);
  airborne = 0;
  onLift = 0;
  airTicks = 30;
  StopPlayTimer();
  StopMusic = 1;
  if (SoundsOn()) {
    LifeLostJingle();  // plays to its end on this thread
  } else {
    RimSleep(100);
  }
  if (lives == 0 && SoundsOn()) RimCreateThread(GameOverJingle, 2000);
  ShowWorldScreen();
  if (lives == 0) {
    RimSleep(400);
    ClearLevel();
    playState.playing = 0;
    Redraw();  // the title; timer 1 stays stopped
    return;
  }
  ClearLevel();
  BuildCurrentLevel(*this);
  Redraw();
  StartPlayTimer();
}

void GameScreen::CompleteLevel() {
  RimMarkRun(RunMark::LevelDone, level);
  airTicks = 15;
  StopMusic = 1;
  StopPlayTimer();
  heroY = playState.flagPole->height - 14;  // standing on the block at the pole's foot
  Redraw();
  if (SoundsOn()) RimCreateThread(LevelClearJingle, 2000);
  while (playState.flagPole->flagDrop < kFlagBottom) {
    Redraw();
    RimSleep(SoundsOn() ? 10 : 5);
    playState.flagPole->flagDrop += 2;
  }
  RimSleep(200);
  if (level == 1 || level == 2) {
    if (level == 1) {
      BuildLevel2();
    } else {
      BuildLevel3();
    }
    ShowWorldScreen();
    Redraw();
    StartPlayTimer();
    return;
  }
  StatusBox box(kEndOfGameText, 0, 1500);
  RimMarkRun(RunMark::Finish, level);
  box.Show();
  playState.playing = 0;
  Redraw();  // the title; timer 1 stays stopped
}
