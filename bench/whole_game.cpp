// Whole games in the headless host on the virtual clock: a short one (start, walk into the first
// walker three times, game over, back on the title) and all three levels played to the end.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "bench/benchmark_bodies.h"

namespace {

void GameOver(benchmark::State& state) {
  const std::filesystem::path script =
      std::filesystem::temp_directory_path() / "leapwick_whole_game.txt";
  std::ofstream(script) << "10 click\n20 click\n130 down repeat 200 every 10\n";
  bench_bodies::HeadlessRuns(state, {"--script", script.string()});
  std::filesystem::remove(script);
}
// The device's threads do the work: count the whole process's CPU time.
BENCHMARK(GameOver)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(WholeGameHeadless)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
