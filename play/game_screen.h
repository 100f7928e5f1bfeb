// GameScreen: the application's main screen, owner of the current level's objects, of the
// offscreen frame, of the hero and of the play state.
#pragma once

#include <cstdint>

#include "platform/rim.h"
#include "platform/ui.h"
#include "play/menu_screen.h"
#include "world/game_object.h"
#include "world/level_description.h"
#include "world/object_list.h"

// The main menu's texts ("__" is a separator). Defined beside the constructor that builds the
// menu from them.
inline constexpr int32_t kMainMenuItemCount = 13;
extern const char* const MainMenuItems[kMainMenuItemCount];

// Timer 1 drives play: one game step every 10 ticks of 10 ms, only while a game runs.
inline constexpr int32_t kPlayTimer = 1;
inline constexpr int32_t kPlayTimerPeriod = 10;
inline void StartPlayTimer() {
  RimSetTimer(kPlayTimer, kPlayTimerPeriod, 1);  // repeating
}
inline void StopPlayTimer() {
  RimKillTimer(kPlayTimer);
}

// The values of PlayState::pendingMove.
inline constexpr int32_t kMoveBackward = 0;
inline constexpr int32_t kMoveForward = 1;
inline constexpr int32_t kMoveNone = 2;

// The seven words of the play state, in their order.
struct PlayState {
  int32_t firstVisible = 0;         // start of the terrain window that is drawn and tested
  int32_t visibleEnd = 0;           // end (exclusive) of that window
  int32_t facingForward = 0;        // 1 after a roll down, 0 after a roll up
  int32_t pendingMove = kMoveNone;  // a kMove value; consumed by the next tick
  int32_t playing = 0;              // 1 while a game is shown, 0 on the title
  int32_t poleX = 0;             // x of the block at the flag pole's foot; scrolls with the world
  FlagPole* flagPole = nullptr;  // owned by terrain; the handheld keeps a 32-bit address here
};

class GameScreen : public MenuScreen {
 public:
  explicit GameScreen(UiApplication* application);
  ~GameScreen() override;

  // Level starts: each frees the previous objects, builds its level, places the hero, sets
  // the play state and starts the level's tune when music is on.
  void BuildLevel1();
  void BuildLevel2();
  void BuildLevel3();
  using LevelBuilder = void (*)(const LevelObjects& objects, LevelDescription* description);
  void StartLevel(LevelBuilder build);
  // Empties the four lists and resets the terrain window and ViewOffsetY.
  void ClearLevel();

  // Main loop and event dispatch.
  [[noreturn]] void RunMainLoop();
  void HandlePlayMessage(const Message& message);
  // Sets StopMusic to 0 and, with music on, starts the current level's tune (resume, unpause).
  void RestartLevelTune();
  // Wheel click or space: starts a jump when standing or riding a lift.
  void StartJump();

  // One step of the world, and its parts in their order.
  void Tick();
  bool MoveLifts();       // true when a lift is over the frame
  bool HorizontalStep();  // true when the frame must be redrawn
  bool VerticalStep();    // true when the frame must be redrawn
  // True when a walker moved; sets *lifeLost when one touched the hero (the tick ends there).
  bool MoveWalkers(bool* lifeLost);
  // True when the hero may step by dx; may collect coins, push the hero flush or start a fall.
  bool TryStep(int32_t dx);
  void LoseLife();
  void CompleteLevel();

  // Drawing and text screens.
  void Redraw();
  void DrawHero(Bitmap* bitmap);
  void ShowWorldScreen();
  void PutCenteredText(const char* text, int32_t row);

  ObjectList terrain;  // solid and collectable objects, in ascending x
  ObjectList scenery;  // background, never touched by play
  ObjectList enemies;  // walkers
  ObjectList lifts;
  // Fields that neither the constructor nor a level start sets begin at 0 (pendingMove: 2, no
  // move), so nothing reads an undefined value before the first game.
  uint8_t pixels[3200] = {};  // the 160 x 160 frame, 20 bytes a column
  Bitmap frame;               // always describes pixels at 160 x 160
  int32_t heroX = 0;
  int32_t heroY = 0;
  int32_t heroWidth = 0;   // 12 from every level start
  int32_t heroHeight = 0;  // 16 from every level start
  int32_t airTicks = 0;    // ticks in the current jump or fall
  uint8_t airborne = 0;    // rising, falling or riding a lift
  uint8_t onLift = 0;      // landed on a lift, until landing on terrain or losing a life
  PlayState playState;
  // While a game is shown: 1 = paused. On the title: 1 = the last game can be resumed.
  uint8_t resumable = 0;
  LcdConfig lcdConfig;  // its width centres the pause text
  int32_t world = 0;
  int32_t level = 0;  // 1, 2 or 3 once a level is built
  int32_t lives = 0;
  DeviceInfo deviceInfo;              // deviceType 1: 132 x 65 display, 3: 160 x 160
  LevelDescription levelDescription;  // of the level being played, filled by its builder
};
