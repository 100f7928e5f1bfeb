// The hero's share of a tick: the step test, walking and scrolling, and rising and falling.
#include <algorithm>

#include "play/box.h"
#include "play/game_screen.h"

namespace {

constexpr int32_t kForwardStep = 7;
constexpr int32_t kScrollDistance = 7;
constexpr int32_t kScrollLine = 73;  // heroX + 16 beyond this scrolls instead of walking
constexpr int32_t kFarEdge = 170;
constexpr int32_t kVerticalSpeed = 8;
constexpr int32_t kRisingTicks = 9;
constexpr int32_t kBumpTicks = 15;
constexpr int32_t kNoFootingTicks = 20;
constexpr int32_t kLiftTicks = 20;
constexpr int32_t kStompRebound = 24;
constexpr int32_t kFallOutY = 160;

void ShiftList(ObjectList& list) {
  for (int32_t i = 0; i < list.count; ++i) list.items[i]->x -= kScrollDistance;
}

// The terrain window that the hero is tested against never reaches beyond the list's end.
int32_t WindowEnd(const GameScreen& s) {
  return std::min(s.playState.visibleEnd, s.terrain.count);
}

}  // namespace

bool GameScreen::TryStep(int32_t dx) {
  PlayState& p = playState;
  const int32_t x = heroX + dx;
  const int32_t end = WindowEnd(*this);
  for (int32_t i = p.firstVisible; i < end; ++i) {
    GameObject* o = terrain.items[i];
    if (!play::Overlaps(x, heroY, heroWidth, heroHeight, *o)) continue;
    const int32_t kind = o->Kind();
    if (kind == kKindCoin) {
      static_cast<Coin*>(o)->MarkHit();
      continue;
    }
    if (kind == kKindFlagPole) continue;
    heroX = p.facingForward == 1 ? o->x - heroWidth : o->x + o->width;
    Redraw();
    return false;
  }
  if (airborne != 0) return true;
  for (int32_t i = p.firstVisible; i < end; ++i) {
    if (play::RestsAgainst(x, heroY, heroWidth, heroHeight, *terrain.items[i])) return true;
  }
  for (int32_t i = 0; i < lifts.count; ++i) {
    if (play::RestsAgainst(x, heroY, heroWidth, heroHeight, *lifts.items[i])) return true;
  }
  // Nothing under the moved hero: he falls in this very tick.
  airborne = 1;
  airTicks = kNoFootingTicks;
  return true;
}

bool GameScreen::HorizontalStep() {
  PlayState& p = playState;
  bool redraw = false;
  if (p.pendingMove == kMoveForward) {
    if (TryStep(kForwardStep)) {
      if (heroX + 16 > kScrollLine) {
        p.poleX -= kScrollDistance;
        ShiftList(terrain);
        ShiftList(scenery);
        ShiftList(enemies);
        ShiftList(lifts);
        for (int32_t i = p.firstVisible; i < terrain.count; ++i) {
          if (terrain.items[i]->x > kFarEdge) {
            p.visibleEnd = i + 1;
            break;
          }
        }
        if (heroX + 16 > p.poleX + 7) {
          CompleteLevel();
        } else {
          redraw = true;
        }
      } else {
        heroX += kForwardStep;
        redraw = true;
        if (heroX > p.poleX + 7) CompleteLevel();
      }
    }
    p.pendingMove = kMoveNone;
  } else if (p.pendingMove == kMoveBackward) {
    const int32_t d = airborne == 1 ? -6 : -5;
    if (TryStep(d)) {
      heroX = heroX < -d ? 0 : heroX + d;
      redraw = true;
    }
    p.pendingMove = kMoveNone;
  }
  return redraw;
}

bool GameScreen::VerticalStep() {
  if (airborne != 1) return false;
  const int32_t first = playState.firstVisible;
  const int32_t end = WindowEnd(*this);
  if (airTicks < kRisingTicks) {
    bool bumped = false;
    bool throughCoin = false;
    for (int32_t i = first; i < end; ++i) {
      GameObject* o = terrain.items[i];
      if (!play::Overlaps(heroX, heroY - kVerticalSpeed, heroWidth, heroHeight, *o)) continue;
      const int32_t kind = o->Kind();
      if (kind == kKindBrick) {
        terrain.RemoveAt(i);  // broken from below
        airTicks = kBumpTicks;
        heroY += 16;
        break;
      }
      if (kind == kKindPrizeBlock) {
        static_cast<PrizeBlock*>(o)->MarkHit();  // an emptied block still bumps
        bumped = true;
      } else if (kind == kKindCoin) {
        // A coin never stops a rise, whatever was bumped before it in this scan.
        static_cast<Coin*>(o)->MarkHit();
        heroY -= kVerticalSpeed;
        throughCoin = true;
        break;
      } else if (kind == kKindTree) {
        bumped = true;
      }
      // Pipes, ground and blocks are passed through from below.
    }
    if (!throughCoin) {
      if (bumped) {
        airTicks = kBumpTicks;
        heroY += kVerticalSpeed;
      } else {
        heroY -= kVerticalSpeed;
      }
    }
  } else {
    for (int32_t i = first; i < end; ++i) {
      GameObject* o = terrain.items[i];
      if (!play::Overlaps(heroX, heroY + kVerticalSpeed, heroWidth, heroHeight, *o)) continue;
      const int32_t kind = o->Kind();
      if (kind == kKindCoin) {
        static_cast<Coin*>(o)->MarkHit();
        continue;
      }
      if (kind == kKindFlagPole) continue;
      airborne = 0;
      onLift = 0;
      heroY = o->y - heroHeight - kVerticalSpeed;
      break;
    }
    // A stomped walker's successor slides into its slot and waits for the next tick.
    for (int32_t c = 0; c < enemies.count; ++c) {
      if (play::Overlaps(heroX, heroY + kVerticalSpeed, heroWidth, heroHeight, *enemies.items[c])) {
        enemies.RemoveAt(c);
        heroY -= kStompRebound;
        // The rebound lifts him off whatever he landed on in this tick: he falls on from there.
        airborne = 1;
      }
    }
    // Riding a lift is a fall that lands on it again at every tick.
    for (int32_t c = 0; c < lifts.count; ++c) {
      const GameObject& lift = *lifts.items[c];
      if (play::Overlaps(heroX, heroY + kVerticalSpeed, heroWidth, heroHeight, lift)) {
        airTicks = kLiftTicks;
        onLift = 1;
        heroY = lift.y - heroHeight - kVerticalSpeed;
        break;
      }
    }
    heroY += kVerticalSpeed;
    if (heroY > kFallOutY) {
      Redraw();
      LoseLife();
    }
  }
  airTicks += 1;
  return true;
}

void GameScreen::StartJump() {
  // A rider may jump off his lift; otherwise a click in the air does nothing.
  if (airborne == 0 || onLift == 1) {
    airborne = 1;
    airTicks = 0;
  }
}
