// GameScreen: construction, destruction and emptying of the level. The rules, the main loop
// and the drawing are defined in their own files.
#include "play/game_screen.h"

const char* const MainMenuItems[kMainMenuItemCount] = {"__",
                                                       "Start Game",
                                                       "Resume Game",
                                                       "High Scores",
                                                       "__",
                                                       "Skip to Level 2",
                                                       "Skip to Level 3",
                                                       "__",
                                                       "Options",
                                                       "Help",
                                                       "About",
                                                       "__",
                                                       "Exit"};

GameScreen::GameScreen(UiApplication* app) : MenuScreen(app, MainMenuItems, kMainMenuItemCount) {
  // The lists start without storage; a level start sizes them.
  frame = Bitmap(160, 160, pixels);
  playState.firstVisible = 0;
  ViewOffsetY = 0;
  resumable = 0;
  onLift = 0;
  LcdGetConfig(&lcdConfig);
  RimGetDeviceInfo(&deviceInfo);
}

GameScreen::~GameScreen() {
  lifts.Clear();
  enemies.Clear();
  scenery.Clear();
  terrain.Clear();
}

void GameScreen::ClearLevel() {
  scenery.Clear();
  terrain.Clear();
  enemies.Clear();
  lifts.Clear();
  playState.flagPole = nullptr;  // it was terrain's
  playState.firstVisible = 0;
  playState.visibleEnd = 0;
  ViewOffsetY = 0;
}
