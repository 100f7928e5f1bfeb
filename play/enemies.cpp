// The walkers' and lifts' share of a tick: lifts go up and down, walkers patrol, turn and fall.
#include "play/box.h"
#include "play/game_screen.h"

namespace {

constexpr int32_t kFarLeft = -320;
constexpr int32_t kFarBelow = 180;
constexpr int32_t kFootingReach = 160;
constexpr int32_t kWalkerFallSpeed = 8;

bool OverlapsObject(const GameObject& a, const GameObject& b) {
  return play::Overlaps(a.x, a.y, a.width, a.height, b);
}

// Heads the other way and undoes this tick's move.
void Turn(Walker& w) {
  w.dx = -w.dx;
  w.dy = -w.dy;
  w.x += w.dx;
  w.y += w.dy;
}

// Any terrain object, or else any other walker where it stands now.
bool RunsIntoSomething(const GameScreen& s, const Walker& w) {
  for (int32_t i = 0; i < s.terrain.count; ++i) {
    if (OverlapsObject(w, *s.terrain.items[i])) return true;
  }
  for (int32_t i = 0; i < s.enemies.count; ++i) {
    const GameObject* other = s.enemies.items[i];
    if (other != &w && OverlapsObject(w, *other)) return true;
  }
  return false;
}

// Standing exactly on a terrain top; touching the top's ends counts.
bool HasFooting(const GameScreen& s, const Walker& w) {
  for (int32_t i = 0; i < s.terrain.count; ++i) {
    const GameObject& o = *s.terrain.items[i];
    if (o.x > w.x - kFootingReach && o.x < w.x + kFootingReach && w.y + w.height == o.y &&
        w.x <= o.x + o.width && w.x + w.width >= o.x) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool GameScreen::MoveLifts() {
  bool redraw = false;
  for (int32_t i = 0; i < lifts.count; ++i) {
    if (static_cast<Lift*>(lifts.items[i])->Move()) redraw = true;
  }
  return redraw;
}

bool GameScreen::MoveWalkers(bool* lifeLost) {
  *lifeLost = false;
  bool walkersMoved = false;
  for (int32_t c = 0; c < enemies.count; ++c) {
    Walker& w = *static_cast<Walker*>(enemies.items[c]);
    if (w.active != 1) continue;  // stands still until first drawn
    if (w.x < kFarLeft || w.y > kFarBelow) {
      enemies.RemoveAt(c);  // its successor slides into slot c and waits for the next tick
      continue;
    }
    w.x += w.dx;
    w.y += w.dy;
    if (play::Overlaps(heroX, heroY, heroWidth, heroHeight, w)) {
      LoseLife();
      *lifeLost = true;
      return walkersMoved;
    }
    if (RunsIntoSomething(*this, w)) Turn(w);
    if (HasFooting(*this, w)) {
      w.dy = 0;
    } else if (w.turnsAtEdges == 1) {
      Turn(w);
    } else {
      w.dy = kWalkerFallSpeed;
    }
    walkersMoved = true;
  }
  return walkersMoved;
}
