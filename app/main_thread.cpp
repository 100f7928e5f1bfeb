// The application's main thread: everything long-lived lives in its frame for good.
#include "app/app_entry.h"
#include "app/main_thread_setup.h"
#include "platform/rim.h"
#include "sound/note_player.h"

void MainThread() {
  RunMainThread(nullptr);
}

void RunMainThread(GameScreen** published) {
  const PidRecord pid{"Leapwick", 1, 0};
  RimSetPID(&pid);

  MainThreadGame game;
  StopMusic = 1;
  if (published != nullptr) *published = &game.screen;
  game.screen.RunMainLoop();
}
