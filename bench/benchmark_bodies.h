// The bodies of the benchmarks that both their own program and the summary run: a game frame, a
// game tick, a thread hand-over and headless runs of the game.
#pragma once

#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "app/main_thread_setup.h"
#include "host/common/settings_database.h"
#include "host/host_main.h"
#include "platform/device/device.h"
#include "platform/module.h"
#include "platform/rim.h"
#include "play/game_screen.h"

namespace bench_bodies {

// Runs `body` on a device thread with a game screen and the settings (music off: no tune).
template <typename Body>
void OnGameScreen(Body body) {
  device::Device d(device::DeviceConfig{});
  d.PresetRecord(kOptionsDatabase, kMusicRecord, {0});
  d.PowerOnWithEntry([&body] {
    MainThreadGame game(
        {.buildOptionsDatabase = true, .gameFont = false, .newInstallDefaults = false});
    body(game.screen);
  });
  d.RunUntilTick(1);
  d.PowerOff();
}

// Level 1-1 with the hero where every forward step scrolls the world.
inline void StartScrolling(GameScreen& s) {
  s.BuildLevel1();
  s.enemies.RemoveAt(0);  // the walker that would meet the hero within the steps taken
  s.heroX = 59;
}

// Steps from StartScrolling that stay short of the first pipe.
inline constexpr int kStepsPerStart = 15;

}  // namespace bench_bodies

// One frame of level 1-1 a few steps into the scroll, drawn again.
inline void FrameComposition(benchmark::State& state) {
  bench_bodies::OnGameScreen([&state](GameScreen& screen) {
    bench_bodies::StartScrolling(screen);
    for (int i = 0; i < 5; ++i) {
      screen.playState.pendingMove = 1;
      screen.Tick();
    }
    for (auto _ : state) screen.Redraw();
    benchmark::DoNotOptimize(screen.pixels[0]);
  });
}

// One game tick with its frame while the world scrolls under the hero.
inline void TickWhileScrolling(benchmark::State& state) {
  bench_bodies::OnGameScreen([&state](GameScreen& screen) {
    int steps = bench_bodies::kStepsPerStart;
    for (auto _ : state) {
      if (steps == bench_bodies::kStepsPerStart) {
        state.PauseTiming();
        bench_bodies::StartScrolling(screen);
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

namespace bench_bodies {

inline std::atomic<int64_t> handled{0};

inline void Receiver() {
  for (;;) {
    Message m;
    RimGetMessage(&m);
    handled.fetch_add(1, std::memory_order_relaxed);
  }
}

// Runs the leapwick program in the headless host with `args` after "--host headless".
inline void HeadlessRuns(benchmark::State& state, std::vector<std::string> args) {
  args.insert(args.begin(), {"leapwick", "--host", "headless"});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    if (HostMain(static_cast<int>(args.size()), argv.data(), &RimModuleHeader) != 0) {
      state.SkipWithError("the headless run failed");
    }
  }
}

}  // namespace bench_bodies

// Host side: input at the next tick, then the clock runs until a thread blocked in RimGetMessage
// has taken it and blocked again. One iteration is two hand-overs: to the thread and back.
inline void HandOver(benchmark::State& state) {
  device::Device d(device::DeviceConfig{});
  bench_bodies::handled = 0;
  d.PowerOnWithEntry(bench_bodies::Receiver);
  int64_t tick = 0;
  for (auto _ : state) {
    ++tick;
    d.PostInputAtTick(tick, device::InputEvent{device::InputKind::Click, 0});
    d.RunUntilTick(tick);
  }
  if (bench_bodies::handled.load() < tick) state.SkipWithError("messages were lost");
  d.PowerOff();
}

// The whole game, all three levels to the end-of-game message and the title, its shots written.
// The device's threads do the work: register it with MeasureProcessCPUTime.
inline void WholeGameHeadless(benchmark::State& state) {
  const std::string script =
      std::string(LEAPWICK_SOURCE_DIR) + "/tests/playthroughs/whole_game.txt";
  // The shots go to memory where the machine has it (/dev/shm): each is flushed to its disk as
  // it is written, and a disk's flush is the machine's latency, not the game's cost.
  const std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
  const std::filesystem::path frames = base / "leapwick_bench_frames";
  std::filesystem::create_directories(frames);
  bench_bodies::HeadlessRuns(state, {"--script", script, "--frames", frames.string()});
  std::filesystem::remove_all(frames);
}
