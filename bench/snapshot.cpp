// The handheld's memory: a snapshot and a restore in play (level 1-1 with its tune), the state's
// hash, and, after ten hours of play, a rewind let go and a load of a slot saved in the run,
// which start from kept states rather than from power-on.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "host/common/settings_database.h"
#include "host/script/script.h"
#include "host/session/handheld.h"
#include "platform/module.h"

namespace {

constexpr int64_t kGameTicks = 13'500;  // the whole game and its end message, back on the title

const Script& WholeGame() {
  static const Script game = [] {
    Script s;
    std::string error;
    if (!LoadScript(std::string(LEAPWICK_SOURCE_DIR) + "/tests/playthroughs/whole_game.txt", &s,
                    &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    return s;
  }();
  return game;
}

std::unique_ptr<Handheld> PlayFor(int64_t ticks) {
  HandheldSetup setup;
  setup.module = &RimModuleHeader;
  auto handheld = std::make_unique<Handheld>(setup);
  std::string error;
  handheld->PowerOn(device::DeviceType::Large,
                    {{kOptionsDatabase, kMusicRecord, {1}}, {kOptionsDatabase, kSoundsRecord, {1}}},
                    &error);
  for (int64_t start = 0; start < ticks; start += kGameTicks) {
    const int64_t end = std::min(ticks, start + kGameTicks);
    for (const ScriptEvent& e : WholeGame().events) {
      if (!Script::IsInput(e.kind) || start + e.tick > end) continue;
      // Posted as play would: a second at a time, so kept states are taken as they go.
      const int64_t at = start + e.tick;
      handheld->RunUntilTick(std::max(handheld->Device().NowTick(), at - 1));
      handheld->Post(at, Script::ToInput(e));
    }
    handheld->RunUntilTick(end);
  }
  return handheld;
}

// In level 1-1, 30 s into the whole game's play.
Handheld& InPlay() {
  static std::unique_ptr<Handheld> handheld = PlayFor(3'000);
  return *handheld;
}

void SnapshotInPlay(benchmark::State& state) {
  device::Snapshot snapshot;
  for (auto _ : state) {
    InPlay().Device().TakeSnapshot(&snapshot);
    benchmark::DoNotOptimize(snapshot.Bytes());
  }
  state.counters["bytes"] = double(snapshot.Bytes());
}

void RestoreInPlay(benchmark::State& state) {
  device::Snapshot snapshot;
  InPlay().Device().TakeSnapshot(&snapshot);
  for (auto _ : state) {
    InPlay().Device().RestoreSnapshot(snapshot);
    benchmark::DoNotOptimize(InPlay().Device().NowMs());
  }
  state.counters["bytes"] = double(snapshot.Bytes());
}

void HashInPlay(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(InPlay().Device().StateHash());
}

// Ten hours of the whole game over and over, music on.
Handheld& TenHours() {
  static std::unique_ptr<Handheld> handheld = [] {
    auto h = PlayFor(10 * 360'000);
    h->RememberNow();  // a slot saved at the end
    return h;
  }();
  return *handheld;
}

void RewindLetGoAfterTenHours(benchmark::State& state) {
  Handheld& h = TenHours();
  const int64_t end = h.Device().NowTick();
  std::string error;
  for (auto _ : state) {
    // Five seconds back, and play to the end again between rounds.
    h.RewindTo(end - 500, &error);
    benchmark::DoNotOptimize(h.Device().DisplayChanges());
    state.PauseTiming();
    h.RunUntilTick(end);
    state.ResumeTiming();
  }
  state.counters["kept_states"] = double(h.KeptStates());
  state.counters["kept_MB"] = double(h.KeptBytes()) / 1e6;
}

void LoadAfterTenHours(benchmark::State& state) {
  Handheld& h = TenHours();
  const SessionLog slot = h.Log();
  std::string error;
  for (auto _ : state) {
    h.Restore(slot, &error);
    benchmark::DoNotOptimize(h.Device().DisplayChanges());
  }
  state.counters["inputs"] = double(slot.inputs.size());
}

}  // namespace

BENCHMARK(SnapshotInPlay)->Unit(benchmark::kMicrosecond);
BENCHMARK(RestoreInPlay)->Unit(benchmark::kMicrosecond);
BENCHMARK(HashInPlay)->Unit(benchmark::kMicrosecond);
BENCHMARK(RewindLetGoAfterTenHours)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadAfterTenHours)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
