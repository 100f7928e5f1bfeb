// The figures in one run: composing a game frame, one game tick, a thread hand-over, the whole
// game played through in the headless host, and the route finder's simulated ticks per second.
// Each uses the workload of the dedicated benchmark beside it (tick, handover, whole_game).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/main_thread_setup.h"
#include "dialogs/settings_store.h"
#include "host/common/host_main.h"
#include "platform/device/device.h"
#include "platform/module.h"
#include "platform/rim.h"
#include "platform/ui.h"
#include "play/game_screen.h"
#include "tools/route_search.h"

namespace {

// Runs `body` on a device thread with a game screen and the settings (music off: no tune).
template <typename Body>
void OnGameScreen(Body body) {
  device::Device d(device::DeviceConfig{});
  d.PresetRecord("LeapwickOptions", MusicSwitchId, {0});
  d.PowerOnWithEntry([&body] {
    MainThreadGame game(
        {.buildOptionsDatabase = true, .gameFont = false, .newInstallDefaults = false});
    body(game.screen);
  });
  d.RunUntilTick(1);
  d.PowerOff();
}

// Level 1-1 scrolled a few steps in, as the tick benchmark plays it.
void StartScrolling(GameScreen& s) {
  s.BuildLevel1();
  s.enemies.RemoveAt(0);
  s.heroX = 59;
}

void FrameComposition(benchmark::State& state) {
  OnGameScreen([&state](GameScreen& screen) {
    StartScrolling(screen);
    for (int i = 0; i < 5; ++i) {
      screen.playState.pendingMove = 1;
      screen.Tick();
    }
    for (auto _ : state) screen.Redraw();
    benchmark::DoNotOptimize(screen.pixels[0]);
  });
}
BENCHMARK(FrameComposition);

void TickWhileScrolling(benchmark::State& state) {
  OnGameScreen([&state](GameScreen& screen) {
    constexpr int kStepsPerStart = 15;  // short of the first pipe
    int steps = kStepsPerStart;
    for (auto _ : state) {
      if (steps == kStepsPerStart) {
        state.PauseTiming();
        StartScrolling(screen);
        steps = 0;
        state.ResumeTiming();
      }
      screen.playState.pendingMove = 1;
      screen.Tick();
      ++steps;
    }
    benchmark::DoNotOptimize(screen.pixels[0]);
  });
}
BENCHMARK(TickWhileScrolling);

void Receiver() {
  for (;;) {
    Message m;
    RimGetMessage(&m);
  }
}

// Input posted to a thread blocked in RimGetMessage until it has blocked again: two hand-overs.
void HandOver(benchmark::State& state) {
  device::Device d(device::DeviceConfig{});
  d.PowerOnWithEntry(Receiver);
  int64_t tick = 0;
  for (auto _ : state) {
    ++tick;
    d.PostInputAtTick(tick, device::InputEvent{device::InputKind::Click, 0});
    d.RunUntilTick(tick);
  }
  d.PowerOff();
}
BENCHMARK(HandOver);

// The whole game, all three levels to the end-of-game message and the title, headless.
void WholeGameHeadless(benchmark::State& state) {
  const std::string script =
      std::string(LEAPWICK_SOURCE_DIR) + "/tests/playthroughs/whole_game.txt";
  const std::string frames =
      (std::filesystem::temp_directory_path() / "leapwick_summary_frames").string();
  std::filesystem::create_directories(frames);
  std::vector<std::string> args = {"leapwick", "--host",   "headless", "--script",
                                   script,     "--frames", frames};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    if (HostMain(static_cast<int>(args.size()), argv.data(), &RimModuleHeader) != 0) {
      state.SkipWithError("the headless run failed");
    }
  }
  std::filesystem::remove_all(frames);
}
BENCHMARK(WholeGameHeadless)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The route finder's search through level 1-1 with a beam of 100.
void RouteFinderSearch(benchmark::State& state) {
  uint64_t ticks = 0;
  double seconds = 0;
  for (auto _ : state) {
    route::SearchOptions options;
    options.level = 1;
    options.beamWidth = 100;
    const route::Route r = route::FindRoute(options);
    if (!r.finished) state.SkipWithError("no route found");
    ticks += r.simulatedTicks;
    seconds += r.seconds;
  }
  state.counters["ticks_per_s"] = seconds > 0 ? static_cast<double>(ticks) / seconds : 0;
}
BENCHMARK(RouteFinderSearch)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
