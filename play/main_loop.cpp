// The main thread's loop: the title and its menu, the menu's choices, and play's messages.
#include "dialogs/about_dialog.h"
#include "dialogs/help_dialog.h"
#include "dialogs/high_score_dialog.h"
#include "dialogs/options_dialog.h"
#include "dialogs/settings_store.h"
#include "platform/ribbon.h"
#include "platform/ui.h"
#include "play/game_screen.h"
#include "sound/note_player.h"
#include "sound/tunes.h"

namespace {

enum MenuChoice : int32_t {
  kStartGame = 1,
  kResumeGame = 2,
  kHighScores = 3,
  kSkipToLevel2 = 5,
  kSkipToLevel3 = 6,
  kOptions = 8,
  kHelp = 9,
  kAbout = 10,
  kExit = 12,
};

void StartGame(GameScreen& s, int32_t choice) {
  RimMarkRun(RunMark::Start, choice == kStartGame ? 1 : choice == kSkipToLevel2 ? 2 : 3);
  StopPlayTimer();
  s.playState.playing = 1;
  s.resumable = 0;
  s.lives = 3;
  s.ClearLevel();
  if (choice == kStartGame) {
    s.BuildLevel1();
  } else if (choice == kSkipToLevel2) {
    s.BuildLevel2();
  } else {
    s.BuildLevel3();
  }
  s.ShowWorldScreen();
  s.Redraw();
  StartPlayTimer();
}

void ResumeGame(GameScreen& s) {
  StopPlayTimer();
  s.playState.playing = 1;
  s.resumable = 0;
  s.RestartLevelTune();
  s.Redraw();
  StartPlayTimer();
}

void CarryOut(GameScreen& s, int32_t choice) {
  switch (choice) {
    case kStartGame:
    case kSkipToLevel2:
    case kSkipToLevel3:
      StartGame(s, choice);
      break;
    case kResumeGame:
      ResumeGame(s);
      break;
    case kHighScores: {
      HighScoreDialog dialog(s.application);
      dialog.RunDialog();
      break;
    }
    case kOptions: {
      OptionsDialog dialog(s.application);
      dialog.RunOptions();
      break;
    }
    case kHelp: {
      HelpDialog dialog(s.application);
      dialog.RunDialog();
      break;
    }
    case kAbout: {
      AboutDialog dialog(s.application);
      dialog.RunDialog();
      break;
    }
    case kExit:
      ShowRibbon();  // the loop goes on when the application is opened again
      break;
    default:
      break;  // separators and a dismissed menu
  }
}

// The availability of "High Scores" and "Resume Game" as the title state has them.
void UpdateMenuItems(GameScreen& s) {
  s.menu.MarkMenuItem(kHighScores);
  if (s.resumable == 1) {
    if (s.menu.itemCount > 2) s.menu.itemList.SetMenuItemFlag(kResumeGame, 0);
  } else {
    s.menu.MarkMenuItem(kResumeGame);
  }
}

}  // namespace

void GameScreen::RestartLevelTune() {
  StopMusic = 0;
  if (Settings->ReadSwitch(MusicSwitchId) != 1) return;
  RimCreateThread(level == 2 ? LevelTuneB : LevelTuneA, 2000);
}

void GameScreen::RunMainLoop() {
  application->ShowScreen(this);
  // The title must be on the display from the start, not only after the first menu.
  Redraw();
  Message m;
  for (;;) {
    RimGetMessage(&m);
    if (m.device == kDeviceLeavePlay) {
      // Timer 1 keeps running; its ticks are ignored in the title state.
      StopMusic = 1;
      playState.playing = 0;
      Redraw();
    }
    if (playState.playing == 1) {
      HandlePlayMessage(m);
      continue;
    }
    UpdateMenuItems(*this);
    if (m.device != kDeviceKeypad) continue;
    const int32_t result = application->HandleMessage(&m);
    if (result == kUiKeyNotUsed) {
      if (application->KeyToChar(m.subMessage) == kKeyEscape) ShowRibbon();
    } else if (result == kUiMenuAsked) {
      CarryOut(*this, RunMenu());
      application->ShowScreen(this);
      Redraw();
    }
  }
}
