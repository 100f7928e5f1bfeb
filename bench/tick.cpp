// One game tick with its frame, in level 1-1 while the world scrolls under the hero.
#include <benchmark/benchmark.h>

#include "app/main_thread_setup.h"
#include "dialogs/settings_store.h"
#include "platform/device/device.h"
#include "play/game_screen.h"

namespace {

constexpr int kStepsPerStart = 15;  // short of the first pipe, with the first walker gone

void StartScrolling(GameScreen& s) {
  s.BuildLevel1();
  s.enemies.RemoveAt(0);  // the walker that would meet the hero within these steps
  s.heroX = 59;           // from here every forward step scrolls
}

void BM_TickWhileScrolling(benchmark::State& state) {
  device::Device d(device::DeviceConfig{});
  d.PresetRecord("LeapwickOptions", MusicSwitchId, {0});  // no tune thread
  // The ticks run on the device, as the game's own thread runs them.
  d.PowerOnWithEntry([&state] {
    MainThreadGame game(
        {.buildOptionsDatabase = true, .gameFont = false, .newInstallDefaults = false});
    GameScreen& screen = game.screen;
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
  d.RunUntilTick(1);
  d.PowerOff();
}
BENCHMARK(BM_TickWhileScrolling);

}  // namespace

BENCHMARK_MAIN();
