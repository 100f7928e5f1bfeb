// Sessions after an hour of play: waking the stored session, one rewind step (ten seconds
// back, replayed from the latest checkpoint), and storing a save. The hour is the whole game
// played through again and again with music and sounds on, each time back to the title, where
// the interactive hosts find a quiet moment; it ends 90 seconds into one more game.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "host/common/script.h"
#include "host/common/settings_database.h"
#include "host/session/handheld.h"
#include "host/session/quiet_points.h"
#include "host/session/session_log.h"
#include "platform/module.h"

namespace {

constexpr int64_t kGameTicks = 13'500;  // the whole game and its end message, back on the title
constexpr int64_t kHourTicks = 360'000;

struct Hour {
  SessionLog stored;   // as the hosts store it: from the latest quiet moment
  SessionLog tenBack;  // what a rewind of ten seconds from the end replays
  size_t checkpoints = 0;
};

const Hour& TheHour() {
  static const Hour hour = [] {
    Script game;
    std::string error;
    if (!LoadScript(std::string(LEAPWICK_SOURCE_DIR) + "/tests/playthroughs/whole_game.txt", &game,
                    &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    HandheldSetup setup;
    setup.module = &RimModuleHeader;
    QuietPoints quiet;
    quiet.Learn(device::DeviceType::Large, setup);
    Handheld handheld(setup);
    handheld.PowerOn(
        device::DeviceType::Large,
        {{kOptionsDatabase, kMusicRecord, {1}}, {kOptionsDatabase, kSoundsRecord, {1}}}, &error);
    int64_t start = 0;
    for (;;) {
      const bool last = start + kGameTicks > kHourTicks;
      const int64_t end = last ? start + 9'000 : start + kGameTicks;
      for (const ScriptEvent& e : game.events) {
        if (!Script::IsInput(e.kind) || start + e.tick > end) continue;
        handheld.Post(start + e.tick, Script::ToInput(e));
      }
      handheld.Device().RunUntilTick(end);
      if (last) break;
      const int64_t probed = quiet.Check(handheld, end);
      start = std::max(end, probed) + 10;
    }
    Hour result;
    result.stored = handheld.Session();
    result.tenBack = handheld.SessionAt(handheld.Device().NowTick() - 1000);
    result.checkpoints = handheld.Checkpoints();
    return result;
  }();
  return hour;
}

// The whole hour's log from power-on: what a session that never rests would hold.
const SessionLog& Unrested() {
  static const SessionLog log = [] {
    Script game;
    std::string error;
    LoadScript(std::string(LEAPWICK_SOURCE_DIR) + "/tests/playthroughs/whole_game.txt", &game,
               &error);
    HandheldSetup setup;
    setup.module = &RimModuleHeader;
    Handheld handheld(setup);
    handheld.PowerOn(
        device::DeviceType::Large,
        {{kOptionsDatabase, kMusicRecord, {1}}, {kOptionsDatabase, kSoundsRecord, {1}}}, &error);
    for (int64_t start = 0; start + kGameTicks <= kHourTicks; start += kGameTicks) {
      for (const ScriptEvent& e : game.events) {
        if (Script::IsInput(e.kind)) handheld.Post(start + e.tick, Script::ToInput(e));
      }
    }
    handheld.Device().RunUntilTick(kHourTicks);
    return handheld.Session();
  }();
  return log;
}

void Replay(benchmark::State& state, const SessionLog& log) {
  HandheldSetup setup;
  setup.module = &RimModuleHeader;
  std::string error;
  for (auto _ : state) {
    auto dev = ReplaySession(log, setup, &error);
    benchmark::DoNotOptimize(dev->DisplayChanges());
    dev->PowerOff();
  }
  state.counters["inputs"] = double(log.inputs.size());
  state.counters["replayed_s"] = double(log.tick - log.startTick) / 100;
}

void WakeAfterAnHour(benchmark::State& state) {
  const Hour& hour = TheHour();
  state.counters["checkpoints"] = double(hour.checkpoints);
  Replay(state, hour.stored);
}
void RewindStepAfterAnHour(benchmark::State& state) {
  Replay(state, TheHour().tenBack);
}
// For comparison: the hour replayed from power-on, as without quiet moments.
void WakeAnHourWithoutQuietMoments(benchmark::State& state) {
  Replay(state, Unrested());
}

void SaveAfterAnHour(benchmark::State& state) {
  const SessionLog& log = TheHour().stored;
  const std::string path =
      (std::filesystem::temp_directory_path() / "leapwick_bench_slot.lws").string();
  std::string error;
  for (auto _ : state) {
    if (!WriteSessionFile(path, log, &error)) state.SkipWithError(error.c_str());
  }
  state.counters["bytes"] = double(EncodeSession(log).size());
  std::filesystem::remove(path);
}

// The device's threads do the work: count the whole process's CPU time.
BENCHMARK(WakeAfterAnHour)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(RewindStepAfterAnHour)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(WakeAnHourWithoutQuietMoments)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(SaveAfterAnHour)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
