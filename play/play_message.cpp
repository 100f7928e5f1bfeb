// What a message does while a game is shown: steering, jumping, pausing, leaving, and ticks.
#include "platform/ui.h"
#include "play/game_screen.h"
#include "sound/note_player.h"

namespace {

constexpr int32_t kPauseUpper = 'P';
constexpr int32_t kPauseLower = 'p';

const char kSaveQuestion[] =
    "Would you like to save this game so that you can resume playing later?";

void HandlePausedMessage(GameScreen& s, const Message& m) {
  if (m.device != kDeviceKeypad || m.event != kEventKeyDown) return;
  const int32_t key = m.subMessage;
  if (key == kPauseUpper || key == kPauseLower) {
    s.resumable = 0;
    s.RestartLevelTune();
    s.Redraw();
    StartPlayTimer();
  } else if (key == kKeyEscape || key == kKeyBackspace) {
    // Suspended as it stands: no question, "Resume Game" continues it.
    StopMusic = 1;
    StopPlayTimer();
    s.playState.playing = 0;
    s.Redraw();
  }
}

void LeaveGame(GameScreen& s) {
  StopMusic = 1;
  StopPlayTimer();
  QuestionBox question(kSaveQuestion, 0, 0);
  if (question.Ask(s.application) == 0) {
    s.resumable = 1;  // the lists are kept for "Resume Game"
  } else {
    s.ClearLevel();
  }
  s.playState.playing = 0;
  s.Redraw();
}

void Pause(GameScreen& s) {
  s.resumable = 1;
  StopMusic = 1;
  StopPlayTimer();
  // Written straight on the display over the last frame, which stays until play goes on.
  if (s.deviceInfo.deviceType == 1) {
    s.PutCenteredText("PAUSED", 3);
  } else if (s.deviceInfo.deviceType == 3) {
    s.PutCenteredText("PAUSED", 9);
  }
}

}  // namespace

void GameScreen::HandlePlayMessage(const Message& m) {
  if (resumable == 1) {
    HandlePausedMessage(*this, m);
    return;
  }
  if (m.device == kDeviceTimer) {
    if (m.event == kEventTimerExpired) Tick();
    return;
  }
  if (m.device != kDeviceKeypad) return;
  switch (m.event) {
    case kEventKeyDown:
      switch (m.subMessage) {
        case kKeyEscape:
        case kKeyBackspace:
          LeaveGame(*this);
          break;
        case kKeySpace:
          StartJump();
          break;
        case kPauseUpper:
        case kPauseLower:
          Pause(*this);
          break;
        default:
          break;
      }
      break;
    case kEventWheelClick:
      StartJump();
      break;
    case kEventWheelUp:
      playState.facingForward = 0;
      playState.pendingMove = kMoveBackward;
      break;
    case kEventWheelDown:
      playState.facingForward = 1;
      playState.pendingMove = kMoveForward;
      break;
    default:
      break;
  }
}
