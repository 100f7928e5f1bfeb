// The beam search of the route finder. Every node is the whole state of a level (the hero, the
// play state and every object of the four lists, flattened); expanding a node restores it into
// one GameScreen, delivers the node's wheel messages and one timer message through the game's own
// message handler, and flattens the result.
#include "tools/route_search.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

#include "app/main_thread_setup.h"
#include "dialogs/settings_store.h"
#include "host/common/settings_database.h"
#include "platform/device/device.h"
#include "platform/rim.h"
#include "play/game_screen.h"

namespace route {
namespace {

// One object's fields, whatever its class.
struct FlatObject {
  const std::type_info* type = nullptr;
  int32_t kind = 0;
  int32_t x = 0, y = 0, width = 0, height = 0;
  int32_t a = 0, b = 0, c = 0, d = 0;  // dx, dy, minY, maxY / bodyRows / flagDrop
  uint8_t e = 0, f = 0;                // active, turnsAtEdges / hit
};

struct FlatList {
  int32_t capacity = 0;
  std::vector<FlatObject> objects;
};

struct State {
  FlatList lists[4];  // terrain, scenery, enemies, lifts
  int32_t flagPoleIndex = -1;
  int32_t heroX = 0, heroY = 0, heroWidth = 0, heroHeight = 0, airTicks = 0;
  uint8_t airborne = 0, onLift = 0, resumable = 0;
  PlayState play;
  int32_t world = 0, level = 0, lives = 0;
};

ObjectList& ListOf(GameScreen& s, int i) {
  switch (i) {
    case 0:
      return s.terrain;
    case 1:
      return s.scenery;
    case 2:
      return s.enemies;
    default:
      return s.lifts;
  }
}

// Kind() picks the fields; the class itself is compared by its type_info's address, which
// is one object per class in a statically linked program (name comparison is far slower).
FlatObject Flatten(const GameObject& o) {
  FlatObject f;
  f.type = &typeid(o);
  f.kind = o.Kind();
  f.x = o.x;
  f.y = o.y;
  f.width = o.width;
  f.height = o.height;
  switch (f.kind) {
    case kKindLift: {
      const auto& l = static_cast<const Lift&>(o);
      f.c = l.minY;
      f.d = l.maxY;
      [[fallthrough]];
    }
    case kKindWalker: {
      const auto& w = static_cast<const Walker&>(o);
      f.a = w.dx;
      f.b = w.dy;
      f.e = w.active;
      f.f = w.turnsAtEdges;
      break;
    }
    case kKindPipe:
      f.a = static_cast<const Pipe&>(o).bodyRows;
      break;
    case kKindFlagPole:
      f.a = static_cast<const FlagPole&>(o).flagDrop;
      break;
    case kKindCoin:
      f.f = static_cast<const Coin&>(o).hit;
      break;
    case kKindPrizeBlock:
      f.f = static_cast<const PrizeBlock&>(o).hit;
      break;
    default:
      break;
  }
  return f;
}

// Writes the fields back into an object of the same class.
void Unflatten(const FlatObject& f, GameObject* o) {
  o->x = f.x;
  o->y = f.y;
  o->width = f.width;
  o->height = f.height;
  switch (f.kind) {
    case kKindLift: {
      auto* l = static_cast<Lift*>(o);
      l->minY = f.c;
      l->maxY = f.d;
      [[fallthrough]];
    }
    case kKindWalker: {
      auto* w = static_cast<Walker*>(o);
      w->dx = f.a;
      w->dy = f.b;
      w->active = f.e;
      w->turnsAtEdges = f.f;
      break;
    }
    case kKindPipe:
      static_cast<Pipe*>(o)->bodyRows = f.a;
      break;
    case kKindFlagPole:
      static_cast<FlagPole*>(o)->flagDrop = f.a;
      break;
    case kKindCoin:
      static_cast<Coin*>(o)->hit = f.f;
      break;
    case kKindPrizeBlock:
      static_cast<PrizeBlock*>(o)->hit = f.f;
      break;
    default:
      break;
  }
}

GameObject* Make(const FlatObject& f) {
  const std::type_info& t = *f.type;
  GameObject* o = nullptr;
  if (&t == &typeid(Brick))
    o = new Brick(f.x, f.y);
  else if (&t == &typeid(PrizeBlock))
    o = new PrizeBlock(f.x, f.y);
  else if (&t == &typeid(Puff))
    o = new Puff(f.x, f.y);
  else if (&t == &typeid(Sign))
    o = new Sign(f.x, f.y);
  else if (&t == &typeid(Pipe))
    o = new Pipe(f.x, f.y, f.height, f.a);
  else if (&t == &typeid(Ground))
    o = new Ground(f.x, f.y);
  else if (&t == &typeid(Block))
    o = new Block(f.x, f.y);
  else if (&t == &typeid(FlagPole))
    o = new FlagPole(f.x, f.y, f.height);
  else if (&t == &typeid(Walker))
    o = new Walker(f.x, f.y);
  else if (&t == &typeid(Coin))
    o = new Coin(f.x, f.y);
  else if (&t == &typeid(Hill))
    o = new Hill(f.x, f.y);
  else if (&t == &typeid(SmallBush))
    o = new SmallBush(f.x, f.y);
  else if (&t == &typeid(LargeBush))
    o = new LargeBush(f.x, f.y);
  else if (&t == &typeid(BigHill))
    o = new BigHill(f.x, f.y);
  else if (&t == &typeid(TreeTop))
    o = new TreeTop(f.x, f.y, f.width);
  else if (&t == &typeid(TreeTrunk))
    o = new TreeTrunk(f.x, f.y, f.width, f.height);
  else if (&t == &typeid(Lift))
    o = new Lift(f.x, f.y, f.b, f.c, f.d);
  else
    o = new GameObject(f.x, f.y);
  Unflatten(f, o);
  return o;
}

State Save(const GameScreen& cs) {
  GameScreen& s = const_cast<GameScreen&>(cs);
  State st;
  for (int i = 0; i < 4; ++i) {
    const ObjectList& list = ListOf(s, i);
    st.lists[i].capacity = list.capacity;
    st.lists[i].objects.reserve(static_cast<size_t>(list.count));
    for (int32_t k = 0; k < list.count; ++k) {
      st.lists[i].objects.push_back(Flatten(*list.items[k]));
      if (list.items[k] == s.playState.flagPole) st.flagPoleIndex = k;
    }
  }
  st.heroX = s.heroX;
  st.heroY = s.heroY;
  st.heroWidth = s.heroWidth;
  st.heroHeight = s.heroHeight;
  st.airTicks = s.airTicks;
  st.airborne = s.airborne;
  st.onLift = s.onLift;
  st.resumable = s.resumable;
  st.play = s.playState;
  st.world = s.world;
  st.level = s.level;
  st.lives = s.lives;
  return st;
}

// Restores in place where the screen holds objects of the same classes (the usual case: a
// sibling of the node just expanded), and rebuilds a list only where it differs.
void Restore(const State& st, GameScreen& s) {
  for (int i = 0; i < 4; ++i) {
    ObjectList& list = ListOf(s, i);
    const FlatList& flat = st.lists[i];
    const int32_t n = static_cast<int32_t>(flat.objects.size());
    bool same = list.capacity == flat.capacity && list.count == n && list.items != nullptr;
    for (int32_t k = 0; same && k < n; ++k) {
      const auto& object = *list.items[k];  // read apart from typeid, which clang warns about
      same = &typeid(object) == flat.objects[static_cast<size_t>(k)].type;
    }
    if (same) {
      for (int32_t k = 0; k < n; ++k)
        Unflatten(flat.objects[static_cast<size_t>(k)], list.items[k]);
    } else {
      list.Reset(flat.capacity);
      for (int32_t k = 0; k < n; ++k) list.items[k] = Make(flat.objects[static_cast<size_t>(k)]);
      list.count = n;
    }
  }
  s.heroX = st.heroX;
  s.heroY = st.heroY;
  s.heroWidth = st.heroWidth;
  s.heroHeight = st.heroHeight;
  s.airTicks = st.airTicks;
  s.airborne = st.airborne;
  s.onLift = st.onLift;
  s.resumable = st.resumable;
  s.playState = st.play;
  s.playState.flagPole =
      st.flagPoleIndex < 0 ? nullptr : static_cast<FlagPole*>(s.terrain.items[st.flagPoleIndex]);
  s.world = st.world;
  s.level = st.level;
  s.lives = st.lives;
}

struct Node {
  State state;
  int32_t progress = 0;
  int32_t parent = -1;  // index in the previous layer
  uint8_t action = 0;
};

uint64_t Mix(uint64_t h, int64_t v) {
  h ^= static_cast<uint64_t>(v) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h;
}

// What tells two nodes apart for the rest of the level; equal keys are one node. Read from the
// screen, so that a child is saved only once it is kept.
uint64_t KeyOf(const GameScreen& s) {
  uint64_t h = 0;
  h = Mix(h, s.playState.poleX);
  h = Mix(h, s.heroX);
  h = Mix(h, s.heroY);
  h = Mix(h, s.airborne ? s.airTicks : -1);
  h = Mix(h, s.airborne);
  h = Mix(h, s.onLift);
  h = Mix(h, s.playState.facingForward);
  h = Mix(h, s.playState.firstVisible);
  h = Mix(h, s.playState.visibleEnd);
  h = Mix(h, s.terrain.count);
  for (int32_t i = 0; i < s.enemies.count; ++i) {
    const auto* w = static_cast<const Walker*>(s.enemies.items[i]);
    h = Mix(h, w->x);
    h = Mix(h, w->y);
    h = Mix(h, w->dx);
    h = Mix(h, w->dy);
    h = Mix(h, w->active);
  }
  return h;
}

void Deliver(GameScreen& s, int32_t device, int32_t event) {
  Message m;
  m.device = device;
  m.event = event;
  s.HandlePlayMessage(m);
}

void BuildLevel(GameScreen& s, int32_t level) {
  s.playState.playing = 1;
  s.resumable = 0;
  s.lives = 3;
  s.ClearLevel();
  if (level == 1) {
    s.BuildLevel1();
  } else if (level == 2) {
    s.BuildLevel2();
  } else {
    s.BuildLevel3();
  }
  s.Redraw();  // as the menu's start does: the first frame wakes the walkers it draws
}

void DeliverAction(GameScreen& s, uint8_t action) {
  if (action & kForward) Deliver(s, kDeviceKeypad, kEventWheelDown);
  if (action & kBackward) Deliver(s, kDeviceKeypad, kEventWheelUp);
  if (action & kJump) Deliver(s, kDeviceKeypad, kEventWheelClick);
}

// The search runs with the sounds off: the chime threads that its coins start cannot run
// before the search thread blocks, and they must not sound then. The finishing tick is run
// again with the route's sounds switch, for the time the level's end takes and its tones.
void Finish(device::Device& d, GameScreen& screen, const State& parent, uint8_t action, bool sounds,
            Route* out) {
  Settings->WriteSwitch(SoundsSwitchId, 0);
  RimSleep(1);  // lets every waiting chime thread run silently to its end
  Settings->WriteSwitch(SoundsSwitchId, sounds ? 1 : 0);
  Restore(parent, screen);
  DeliverAction(screen, action);
  const uint64_t tonesBefore = d.ToneCount();
  const int64_t before = d.NowMs();
  Deliver(screen, kDeviceTimer, kEventTimerExpired);
  out->finished = true;
  out->finishTicks = (d.NowMs() - before) / 10;
  for (const device::Tone& t : d.TonesSince(tonesBefore)) {
    out->finishTones.push_back({t.startMs - before, t.frequency});
  }
}

constexpr uint8_t kActions[] = {kForward, kForward | kJump, kNone,
                                kJump,    kBackward,        kBackward | kJump};

void Search(device::Device& d, const SearchOptions& options, Route* out) {
  MainThreadGame game(
      {.buildOptionsDatabase = true, .gameFont = false, .newInstallDefaults = false});
  GameScreen& screen = game.screen;
  BuildLevel(screen, options.level);
  const int32_t startPoleX = screen.playState.poleX;

  std::vector<std::vector<std::pair<int32_t, uint8_t>>> layers;  // (parent, action) per tick
  std::vector<Node> beam(1);
  beam[0].state = Save(screen);
  const auto started = std::chrono::steady_clock::now();
  // A child that is not kept is never saved: the first pass ranks the children from the
  // screen, the second runs the kept ones again and saves them.
  struct Candidate {
    int32_t progress;
    int32_t heroY;
    int32_t parent;
    uint8_t action;
  };
  auto step = [&](const State& parent, uint8_t action) {
    Restore(parent, screen);
    DeliverAction(screen, action);
    Deliver(screen, kDeviceTimer, kEventTimerExpired);
    ++out->simulatedTicks;
  };
  for (int32_t tick = 1; tick <= options.maxTicks && !beam.empty(); ++tick) {
    std::vector<Candidate> children;
    children.reserve(beam.size() * std::size(kActions));
    std::unordered_set<uint64_t> seen;
    for (size_t p = 0; p < beam.size(); ++p) {
      const State& parent = beam[p].state;
      const bool canJump = parent.airborne == 0 || parent.onLift == 1;
      for (uint8_t action : kActions) {
        if ((action & kJump) && !canJump) continue;
        step(parent, action);
        if (screen.lives < parent.lives) continue;  // a life lost: this route ends here
        if (screen.level != parent.level || screen.playState.playing == 0) {
          Finish(d, screen, parent, action, options.sounds, out);
          out->actions.assign(static_cast<size_t>(tick), 0);
          out->actions[static_cast<size_t>(tick - 1)] = action;
          for (int32_t k = tick - 1, at = static_cast<int32_t>(p); k >= 1; --k) {
            const auto [up, a] = layers[static_cast<size_t>(k - 1)][static_cast<size_t>(at)];
            out->actions[static_cast<size_t>(k - 1)] = a;
            at = up;
          }
          out->seconds =
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
          return;
        }
        if (!seen.insert(KeyOf(screen)).second) continue;
        children.push_back({startPoleX - screen.playState.poleX + screen.heroX, screen.heroY,
                            static_cast<int32_t>(p), action});
      }
    }
    // The most progress first; among equals, the hero higher up (more room to clear things).
    std::stable_sort(children.begin(), children.end(), [](const Candidate& a, const Candidate& b) {
      if (a.progress != b.progress) return a.progress > b.progress;
      return a.heroY < b.heroY;
    });
    std::vector<Node> next;
    std::unordered_map<int32_t, int32_t> perProgress;
    for (const Candidate& c : children) {
      if (static_cast<int32_t>(next.size()) >= options.beamWidth) break;
      if (++perProgress[c.progress] > options.perProgress) continue;
      step(beam[static_cast<size_t>(c.parent)].state, c.action);
      Node n;
      n.state = Save(screen);
      n.progress = c.progress;
      n.parent = c.parent;
      n.action = c.action;
      next.push_back(std::move(n));
    }
    std::vector<std::pair<int32_t, uint8_t>> layer;
    layer.reserve(next.size());
    for (const Node& n : next) layer.emplace_back(n.parent, n.action);
    layers.push_back(std::move(layer));
    beam = std::move(next);
  }
  out->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

}  // namespace

Route FindRoute(const SearchOptions& options) {
  Route route;
  device::Device d(device::DeviceConfig{});
  d.PresetRecord(kOptionsDatabase, MusicSwitchId, {0});
  d.PresetRecord(kOptionsDatabase, SoundsSwitchId, {0});
  d.PowerOnWithEntry([&] { Search(d, options, &route); });
  // The search runs at one instant, except for what a lost life or the level's end sleeps.
  d.RunUntilTick(int64_t{1} << 40);
  d.PowerOff();
  return route;
}

}  // namespace route
