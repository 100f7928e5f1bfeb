// A game screen with small hand-built levels, for the rules of play.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "app/main_thread_setup.h"
#include "platform/database.h"
#include "play/game_screen.h"

// Gives each test a fresh screen with empty lists and a standing hero, to which helpers add
// objects before ticks are run by hand. A test may call SetUp again to start another case from the
// same state.
class PlayFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    screen = std::make_unique<GameScreen>(&setup.application);
    GameScreen& s = *screen;
    s.terrain.Reset(64);
    s.scenery.Reset(8);
    s.enemies.Reset(16);
    s.lifts.Reset(8);
    s.heroX = 10;
    // With his height of 16 the hero's feet are at 138, the top of the tiles from GroundRow.
    s.heroY = 122;
    s.heroWidth = 12;
    s.heroHeight = 16;
    s.airborne = 0;
    s.onLift = 0;
    s.airTicks = 0;
    s.world = 1;
    s.level = 1;
    s.lives = 3;
    s.playState.firstVisible = 0;
    s.playState.visibleEnd = 0;
    s.playState.facingForward = 1;
    s.playState.pendingMove = 2;
    s.playState.playing = 1;
    s.playState.poleX = 100000;  // far away unless a test brings it near
  }

  template <typename T, typename... Args>
  T* Terrain(Args... args) {
    T* object = new T(args...);
    EXPECT_TRUE(screen->terrain.Add(object));
    // Widens the visible range to take in the new object; one added straight to the list needs
    // this done by the test.
    screen->playState.visibleEnd = screen->terrain.count;
    return object;
  }
  Walker* AddWalker(int32_t x, int32_t y, int32_t dx = -2, uint8_t turnsAtEdges = 0) {
    auto* w = new Walker(x, y);
    w->active = 1;
    w->dx = dx;
    w->turnsAtEdges = turnsAtEdges;
    EXPECT_TRUE(screen->enemies.Add(w));
    return w;
  }
  Lift* AddLift(int32_t x, int32_t y, int32_t dy, int32_t minY, int32_t maxY) {
    auto* l = new Lift(x, y, dy, minY, maxY);
    EXPECT_TRUE(screen->lifts.Add(l));
    return l;
  }
  // Ground tiles with their top at y 138, from x `from` to `to` in steps of 16.
  void GroundRow(int32_t from, int32_t to) {
    // From -12 to 20 gives tiles at -12, 4 and 20.
    for (int32_t x = from; x <= to; x += 16) Terrain<Ground>(x, 138);
  }
  // 1 steps forward and 0 back; `facingForward` is left to the test.
  void Step(int32_t move) {
    screen->playState.pendingMove = move;
    screen->Tick();
  }
  void Jump() {
    screen->airborne = 1;
    screen->airTicks = 0;
  }

  // Order matters: `setup` points to `database` and `screen` to the application in `setup`, so
  // destruction runs from the screen back.
  RecordDatabase database{"LeapwickOptions", 0, 0, 100, 100};
  MainThreadSetup setup{{.database = &database, .gameFont = false, .newInstallDefaults = false}};
  std::unique_ptr<GameScreen> screen;
};
