// The beam search of the route finder. Every node is a snapshot of a handheld whose agent thread
// holds a GameScreen in the level; expanding a node restores the snapshot, has the agent deliver
// the node's wheel messages and one timer message through the game's own message handler, and
// reads the result from the screen.
#include "tools/route_search.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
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

uint64_t Mix(uint64_t h, int64_t v) {
  h ^= static_cast<uint64_t>(v) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h;
}

// What tells two nodes apart for the rest of the level; equal keys are one node.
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

constexpr uint8_t kActions[] = {kForward, kForward | kJump, kNone,
                                kJump,    kBackward,        kBackward | kJump};

// What the host asks of the agent for its next wake-up, and what the agent says back. It lies in
// the host's memory: a restore of the handheld leaves it as it is.
struct Mailbox {
  uint8_t action = 0;
  bool finishing = false;  // the finishing tick, with the route's sounds switch
  bool sounds = false;
  bool done = false;
  GameScreen* screen = nullptr;  // the agent's, published once it is built
  device::Device* device = nullptr;
  // The finishing tick's start and end on the device's clock, and its tones' place in the log.
  int64_t startMs = 0;
  int64_t endMs = 0;
  size_t tonesFrom = 0;
  size_t tonesTo = 0;
};

// The handheld's thread of the search: it builds the level, then sleeps a tick at a time and
// runs one game tick of the mailbox's at each wake-up. The search runs with the sounds off: the
// chime threads that its coins start run as soon as the agent sleeps, and must not sound then.
void Agent(Mailbox* box, int32_t level) {
  MainThreadGame game(
      {.buildOptionsDatabase = true, .gameFont = false, .newInstallDefaults = false});
  GameScreen& screen = game.screen;
  BuildLevel(screen, level);
  box->screen = &screen;
  for (;;) {
    RimSleep(1);
    if (box->finishing) {
      Settings->WriteSwitch(SoundsSwitchId, box->sounds ? 1 : 0);
      DeliverAction(screen, box->action);
      box->tonesFrom = box->device->ToneCount();
      box->startMs = box->device->NowMs();
      Deliver(screen, kDeviceTimer, kEventTimerExpired);
      box->endMs = box->device->NowMs();
      box->tonesTo = box->device->ToneCount();
    } else {
      DeliverAction(screen, box->action);
      Deliver(screen, kDeviceTimer, kEventTimerExpired);
    }
    box->done = true;
  }
}

// One handheld of the search, stepped by the OS thread that made it.
class Searcher {
 public:
  explicit Searcher(int32_t level)
      : device_(device::DeviceConfig{.type = device::DeviceType::Large, .ownMemory = true}) {
    device_.PresetRecord(kOptionsDatabase, MusicSwitchId, {0});
    device_.PresetRecord(kOptionsDatabase, SoundsSwitchId, {0});
    box_.device = &device_;
    Mailbox* box = &box_;
    device_.PowerOnWithEntry([box, level] { Agent(box, level); });
    if (box_.screen == nullptr || !device_.CanSnapshot()) {
      // The page and the TSan build restore by replay alone.
      std::fprintf(stderr, "route_finder: the handheld cannot take snapshots in this build\n");
      std::_Exit(2);
    }
  }
  ~Searcher() { device_.PowerOff(); }
  Searcher(const Searcher&) = delete;
  Searcher& operator=(const Searcher&) = delete;

  const GameScreen& Screen() const { return *box_.screen; }
  void Take(device::Snapshot* into) const { device_.TakeSnapshot(into); }
  void Restore(const device::Snapshot& from) { device_.RestoreSnapshot(from); }

  // One game tick from the state restored last. False when a life was lost: the tick's sleeps
  // are then not run, since that route ends there.
  bool Step(uint8_t action, int32_t livesBefore) {
    box_.action = action;
    box_.finishing = false;
    box_.done = false;
    device_.RunUntilTick(device_.NowTick() + 1);
    if (box_.done) return true;
    // The tick sleeps: a life lost, or the level's end.
    if (box_.screen->lives < livesBefore) return false;
    RunToDone();
    return true;
  }

  // The finishing tick again from `parent`, with the route's sounds switch, for the time the
  // level's end takes and its tones.
  void Finish(const device::Snapshot& parent, uint8_t action, bool sounds, Route* out) {
    Restore(parent);
    box_.action = action;
    box_.finishing = true;
    box_.sounds = sounds;
    box_.done = false;
    device_.RunUntilTick(device_.NowTick() + 1);
    RunToDone();
    out->finished = true;
    out->finishTicks = (box_.endMs - box_.startMs) / 10;
    const std::vector<device::Tone> tones = device_.TonesSince(box_.tonesFrom);
    for (size_t i = 0; i < tones.size() && box_.tonesFrom + i < box_.tonesTo; ++i) {
      out->finishTones.push_back({tones[i].startMs - box_.startMs, tones[i].frequency});
    }
  }

 private:
  void RunToDone() {
    while (!box_.done) {
      const int64_t next = device_.NextEventMs();
      if (next < 0) {
        std::fprintf(stderr, "route_finder: the search's handheld stopped in a tick\n");
        std::abort();
      }
      device_.RunUntilTick(std::max(device_.NowTick() + 1, (next + 9) / 10));
    }
  }

  device::Device device_;
  Mailbox box_;
};

// What the search reads of a node of the beam; each handheld that holds it keeps its snapshot.
struct Node {
  int32_t lives = 0;
  int32_t level = 0;
  bool canJump = true;  // standing, or riding a lift
};

// What one child of a parent came to in the first pass.
struct Outcome {
  enum Kind : uint8_t { kLost, kFinished, kGoes } kind = kGoes;
  uint8_t action = 0;
  int32_t progress = 0;
  int32_t heroY = 0;
  uint64_t key = 0;
  Node node;
};

// A node of the search tree by its layer (the tick it stands at) and its index there.
using NodeId = uint64_t;
NodeId IdOf(int32_t layer, int32_t index) {
  return (static_cast<uint64_t>(layer) << 32) | static_cast<uint32_t>(index);
}

// A handheld's share of building the next layer: from a node it holds, the ticks to run, each
// kept as the snapshot of the node it reaches.
struct Job {
  NodeId from = 0;
  std::vector<std::pair<NodeId, uint8_t>> path;  // (node reached, its action)
};

// One handheld of the crew and what it holds: snapshots of nodes (those it expands, and their
// ancestors as far back as the search keeps them), its jobs for the layer and their outcomes.
struct Crewman {
  std::unique_ptr<Searcher> searcher;
  std::unordered_map<NodeId, device::Snapshot> held;
  // The first pass's outcomes, and where each job's node's begin; it stops after the first
  // node with a finishing child.
  std::vector<Outcome> outcomes;
  std::vector<size_t> firstOutcome;  // per node, then the end
  std::vector<Job> jobs;
  std::vector<NodeId> drops;

  const device::Snapshot& Held(NodeId id) const { return held.at(id); }
  void Keep(NodeId id) { searcher->Take(&held[id]); }
  void Drop(NodeId id) { held.erase(id); }
};

// Several handhelds in one process, each made, stepped and ended by an OS thread of its own (with
// one, by the caller's): a job runs on all of them at once. Regions are made and ended one
// handheld at a time, while no other thread runs, since freeing reads the table of regions.
class Crew {
 public:
  Crew(int32_t size, int32_t level) : men_(static_cast<size_t>(size)) {
    if (size == 1) {
      men_[0].searcher = std::make_unique<Searcher>(level);
      return;
    }
    for (int32_t w = 0; w < size; ++w) threads_.emplace_back([this, w] { Serve(w); });
    for (int32_t w = 0; w < size; ++w) {
      RunOn(w, [level](Crewman& man) { man.searcher = std::make_unique<Searcher>(level); });
    }
  }
  ~Crew() {
    if (threads_.empty()) return;
    for (size_t w = 0; w < men_.size(); ++w) {
      RunOn(static_cast<int32_t>(w), [](Crewman& man) { man = Crewman(); });
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_.store(true);
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  int32_t Size() const { return static_cast<int32_t>(men_.size()); }
  Crewman& operator[](int32_t w) { return men_[static_cast<size_t>(w)]; }

  // Runs job(w, man) on every handheld at once.
  void Run(const std::function<void(int32_t, Crewman&)>& job) {
    if (threads_.empty()) {
      job(0, men_[0]);
      return;
    }
    Start(job, -1);
  }
  // Runs job(man) on handheld `only` alone.
  void RunOn(int32_t only, const std::function<void(Crewman&)>& job) {
    if (threads_.empty()) {
      job(men_[static_cast<size_t>(only)]);
      return;
    }
    Start([&job](int32_t, Crewman& man) { job(man); }, only);
  }

 private:
  // Between layers the handhelds wait only as long as the search takes to rank the children,
  // well under a millisecond: so they spin that long before they sleep, and are not left
  // waiting for a core to be woken on when the machine is busy.
  template <typename Done>
  static bool SpinUntil(const Done& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      for (int i = 0; i < 64; ++i) std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    return true;
  }

  void Start(const std::function<void(int32_t, Crewman&)>& job, int32_t only) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = &job;
      only_ = only;
      pending_.store(only < 0 ? static_cast<int32_t>(men_.size()) : 1);
      generation_.fetch_add(1);
    }
    wake_.notify_all();
    if (!SpinUntil([this] { return pending_.load() == 0; })) {
      std::unique_lock<std::mutex> lock(mutex_);
      done_.wait(lock, [this] { return pending_.load() == 0; });
    }
  }

  void Serve(int32_t w) {
    uint64_t seen = 0;
    for (;;) {
      const std::function<void(int32_t, Crewman&)>* job;
      SpinUntil([&] { return stop_.load() || generation_.load() != seen; });
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stop_.load() || generation_.load() != seen; });
        if (stop_.load()) return;
        seen = generation_.load();
        if (only_ >= 0 && only_ != w) continue;
        job = job_;
      }
      (*job)(w, men_[static_cast<size_t>(w)]);
      if (pending_.fetch_sub(1) == 1) {
        std::lock_guard<std::mutex> lock(mutex_);
        done_.notify_one();
      }
    }
  }

  std::vector<Crewman> men_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const std::function<void(int32_t, Crewman&)>* job_ = nullptr;
  int32_t only_ = -1;
  std::atomic<int32_t> pending_{0};
  std::atomic<uint64_t> generation_{0};
  std::atomic<bool> stop_{false};
};

void Describe(const GameScreen& s, Node* n) {
  n->lives = s.lives;
  n->level = s.level;
  n->canJump = s.airborne == 0 || s.onLift == 1;
}

// One handheld's work for a layer, in one go: it makes each node it was given (running it from
// the node it holds, the second pass of the layer before) and expands it at once, while its
// snapshot is in the cache: every child's outcome, read from the screen (the first pass). A node
// with a finishing child ends the work, as no later node can matter. Then it lets go of what the
// search keeps no more.
void Work(const std::vector<Node>& beam, int32_t startPoleX, Crewman& man) {
  man.outcomes.clear();
  man.firstOutcome.clear();
  Searcher& searcher = *man.searcher;
  bool finished = false;
  for (const Job& job : man.jobs) {
    searcher.Restore(man.Held(job.from));
    for (const auto& [id, action] : job.path) {
      searcher.Step(action, std::numeric_limits<int32_t>::min());
      man.Keep(id);
    }
    const NodeId target = job.path.empty() ? job.from : job.path.back().first;
    const Node& parent = beam[static_cast<uint32_t>(target)];
    const device::Snapshot& state = man.Held(target);
    bool atTarget = true;
    man.firstOutcome.push_back(man.outcomes.size());
    for (uint8_t action : kActions) {
      if ((action & kJump) && !parent.canJump) continue;
      if (!atTarget) searcher.Restore(state);
      atTarget = false;
      Outcome o;
      o.action = action;
      const GameScreen& screen = searcher.Screen();
      if (!searcher.Step(action, parent.lives) || screen.lives < parent.lives) {
        o.kind = Outcome::kLost;
      } else if (screen.level != parent.level || screen.playState.playing == 0) {
        o.kind = Outcome::kFinished;
        finished = true;
      } else {
        o.key = KeyOf(screen);
        o.progress = startPoleX - screen.playState.poleX + screen.heroX;
        o.heroY = screen.heroY;
        Describe(screen, &o.node);
      }
      man.outcomes.push_back(o);
      if (finished) break;
    }
    if (finished) break;
  }
  man.firstOutcome.push_back(man.outcomes.size());
  if (finished) return;
  for (NodeId id : man.drops) man.Drop(id);
}

using Layers = std::vector<std::vector<std::pair<int32_t, uint8_t>>>;  // (parent, action)

// How far back the handhelds keep the ancestors of the beam: a node handed to a handheld that
// lacks its parent is run there from its nearest ancestor that it holds (the level's start at
// worst, which all hold). One handheld holds every parent, so it keeps no more.
int32_t KeptLayers(int32_t handhelds) {
  return handhelds == 1 ? 1 : 32;
}
// Which handheld holds which node, and which makes and then expands each node of a new layer:
// the holder of its parent with the fewest ticks to run so far, while it has room; else the one
// with room that reaches it in the fewest ticks. A node is let go of when no node of the beam
// descends from it any more, or when it is too old.
class Planner {
 public:
  static uint64_t AllOf(int32_t handhelds) {
    return handhelds == 64 ? ~uint64_t(0) : (uint64_t(1) << handhelds) - 1;
  }
  explicit Planner(int32_t handhelds)
      : size_(handhelds), holders_{{AllOf(handhelds)}}, liveChildren_{{0}} {}

  // For the newest layer of `layers`: each handheld's jobs and what it lets go of after them,
  // and the handheld of each node.
  std::vector<int32_t> Plan(const Layers& layers, const std::vector<Node>& beam, Crew& crew) {
    const auto layer = static_cast<int32_t>(layers.size());
    const auto& nodes = layers.back();
    holders_.emplace_back(nodes.size(), 0);
    liveChildren_.emplace_back(nodes.size(), 0);
    std::vector<int32_t> owner(nodes.size(), -1);
    std::vector<int64_t> load(static_cast<size_t>(size_), 0);
    std::vector<size_t> ticks(static_cast<size_t>(size_));
    const uint64_t all = AllOf(size_);
    for (int32_t w = 0; w < size_; ++w) {
      crew[w].jobs.clear();
      crew[w].drops.clear();
    }
    for (size_t i = 0; i < nodes.size(); ++i) {
      ++liveChildren_[static_cast<size_t>(layer - 1)][static_cast<size_t>(nodes[i].first)];
      // The ticks each handheld needs to reach the node, from its nearest ancestor.
      // Past the layers kept only the level's start is held, by every handheld.
      uint64_t pending = all;
      int32_t k = layer - 1, at = nodes[i].first;
      const int32_t oldest = layer - KeptLayers(size_) - 1;
      for (size_t d = 1; pending != 0 && k >= oldest && k >= 1; ++d) {
        const uint64_t found = HoldersOf(k, at) & pending;
        for (int32_t w = 0; w < size_; ++w) {
          if (found & (uint64_t(1) << w)) ticks[static_cast<size_t>(w)] = d;
        }
        pending &= ~found;
        at = layers[static_cast<size_t>(k - 1)][static_cast<size_t>(at)].first;
        --k;
      }
      for (int32_t w = 0; w < size_; ++w) {
        if (pending & (uint64_t(1) << w))
          ticks[static_cast<size_t>(w)] = static_cast<size_t>(layer);
      }
      // The one that is done with it soonest, counting the ticks it has to run so far.
      int32_t best = -1;
      for (int32_t w = 0; w < size_; ++w) {
        const auto u = static_cast<size_t>(w);
        const auto v = static_cast<size_t>(best);
        if (best < 0 || load[u] + int64_t(ticks[u]) < load[v] + int64_t(ticks[v]) ||
            (load[u] + int64_t(ticks[u]) == load[v] + int64_t(ticks[v]) && ticks[u] < ticks[v]))
          best = w;
      }
      const auto b = static_cast<size_t>(best);
      // The path from that ancestor, first tick first.
      Job job;
      k = layer;
      at = static_cast<int32_t>(i);
      for (size_t t = 0; t < ticks[b]; ++t) {
        holders_[static_cast<size_t>(k)][static_cast<size_t>(at)] |= uint64_t(1) << best;
        const auto& [up, action] = layers[static_cast<size_t>(k - 1)][static_cast<size_t>(at)];
        job.path.emplace_back(IdOf(k, at), action);
        at = up;
        --k;
      }
      job.from = IdOf(k, at);
      std::reverse(job.path.begin(), job.path.end());
      crew[best].jobs.push_back(std::move(job));
      load[b] += static_cast<int64_t>(ticks[b]) + (beam[i].canJump ? 6 : 3);
      owner[i] = best;
    }
    // The beam's nodes that no new node descends from, and their ancestors that nothing else
    // does; then the layer that has grown too old.
    const auto& parents = liveChildren_[static_cast<size_t>(layer - 1)];
    for (size_t p = 0; p < parents.size(); ++p) {
      if (parents[p] == 0) LetGo(layers, layer - 1, static_cast<int32_t>(p), crew);
    }
    const int32_t old = layer - KeptLayers(size_);
    if (old >= 1) {
      auto& held = holders_[static_cast<size_t>(old)];
      for (size_t j = 0; j < held.size(); ++j) Drop(old, static_cast<int32_t>(j), crew);
    }
    return owner;
  }

 private:
  uint64_t HoldersOf(int32_t layer, int32_t index) const {
    return holders_[static_cast<size_t>(layer)][static_cast<size_t>(index)];
  }
  void Drop(int32_t layer, int32_t index, Crew& crew) {
    uint64_t& mask = holders_[static_cast<size_t>(layer)][static_cast<size_t>(index)];
    for (int32_t w = 0; w < size_; ++w) {
      if (mask & (uint64_t(1) << w)) crew[w].drops.push_back(IdOf(layer, index));
    }
    mask = 0;
  }
  void LetGo(const Layers& layers, int32_t layer, int32_t index, Crew& crew) {
    for (; layer >= 1; --layer) {
      Drop(layer, index, crew);
      index = layers[static_cast<size_t>(layer - 1)][static_cast<size_t>(index)].first;
      if (--liveChildren_[static_cast<size_t>(layer - 1)][static_cast<size_t>(index)] != 0) return;
    }
  }

  int32_t size_;
  std::vector<std::vector<uint64_t>> holders_;      // per layer and node: bit w for handheld w
  std::vector<std::vector<int32_t>> liveChildren_;  // per layer and node: children in the beam
};

void Search(const SearchOptions& options, Route* out) {
  Crew crew(std::max(1, options.threads), options.level);
  const int32_t size = crew.Size();
  const int32_t startPoleX = crew[0].searcher->Screen().playState.poleX;

  Layers layers;  // per tick
  std::vector<Node> beam(1);
  Describe(crew[0].searcher->Screen(), &beam[0]);
  // Every handheld holds the level's start.
  Planner planner(size);
  crew.Run([](int32_t, Crewman& man) { man.Keep(IdOf(0, 0)); });
  std::vector<int32_t> owner{0};
  crew[0].jobs.push_back({IdOf(0, 0), {}});
  const auto started = std::chrono::steady_clock::now();
  // A child that is not kept is never saved: the first pass ranks the children from the
  // screen, the second runs the kept ones again and saves them. The outcomes are merged parent
  // by parent, as one handheld would make them, so the search is the same whatever the number
  // of handhelds; which handheld runs what changes only how fast it goes.
  struct Candidate {
    int32_t progress;
    int32_t heroY;
    int32_t parent;
    uint8_t action;
    Node node;
  };
  std::vector<Candidate> kept;
  for (int32_t tick = 1; tick <= options.maxTicks && !beam.empty(); ++tick) {
    const int32_t layer = tick - 1;  // of the beam
    crew.Run([&](int32_t, Crewman& man) { Work(beam, startPoleX, man); });
    std::vector<Candidate> children;
    children.reserve(beam.size() * std::size(kActions));
    std::unordered_set<uint64_t> seen;
    std::vector<size_t> cursor(static_cast<size_t>(size), 0);
    for (size_t p = 0; p < beam.size(); ++p) {
      const int32_t w = owner[p];
      const Crewman& man = crew[w];
      const size_t k = cursor[static_cast<size_t>(w)]++;
      for (size_t i = man.firstOutcome[k]; i < man.firstOutcome[k + 1]; ++i) {
        const Outcome& o = man.outcomes[i];
        ++out->simulatedTicks;
        if (o.kind == Outcome::kLost) continue;  // a life lost: this route ends here
        if (o.kind == Outcome::kFinished) {
          crew.RunOn(w, [&](Crewman& finisher) {
            finisher.searcher->Finish(finisher.Held(IdOf(layer, static_cast<int32_t>(p))), o.action,
                                      options.sounds, out);
          });
          out->actions.assign(static_cast<size_t>(tick), 0);
          out->actions[static_cast<size_t>(tick - 1)] = o.action;
          for (int32_t d = tick - 1, at = static_cast<int32_t>(p); d >= 1; --d) {
            const auto [up, a] = layers[static_cast<size_t>(d - 1)][static_cast<size_t>(at)];
            out->actions[static_cast<size_t>(d - 1)] = a;
            at = up;
          }
          out->seconds =
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
          return;
        }
        if (!seen.insert(o.key).second) continue;
        children.push_back({o.progress, o.heroY, static_cast<int32_t>(p), o.action, o.node});
      }
    }
    // The most progress first; among equals, the hero higher up (more room to clear things).
    std::stable_sort(children.begin(), children.end(), [](const Candidate& a, const Candidate& b) {
      if (a.progress != b.progress) return a.progress > b.progress;
      return a.heroY < b.heroY;
    });
    kept.clear();
    std::unordered_map<int32_t, int32_t> perProgress;
    for (const Candidate& c : children) {
      if (static_cast<int32_t>(kept.size()) >= options.beamWidth) break;
      if (++perProgress[c.progress] > options.perProgress) continue;
      kept.push_back(c);
    }
    out->simulatedTicks += kept.size();
    std::vector<std::pair<int32_t, uint8_t>> layerNodes;
    layerNodes.reserve(kept.size());
    beam.clear();
    for (const Candidate& c : kept) {
      beam.push_back(c.node);
      layerNodes.emplace_back(c.parent, c.action);
    }
    layers.push_back(std::move(layerNodes));
    owner = planner.Plan(layers, beam, crew);
  }
  out->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

}  // namespace

Route FindRoute(const SearchOptions& options) {
  Route route;
  Search(options, &route);
  return route;
}

}  // namespace route
