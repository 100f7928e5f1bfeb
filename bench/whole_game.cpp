// A whole game in the headless host on the virtual clock: start, walk into the first walker
// three times, game over, back on the title.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/common/host_main.h"
#include "platform/module.h"

namespace {

void BM_WholeGame(benchmark::State& state) {
  const std::filesystem::path script =
      std::filesystem::temp_directory_path() / "leapwick_whole_game.txt";
  std::ofstream(script) << "10 click\n20 click\n130 down repeat 200 every 10\n";
  std::vector<std::string> args = {"leapwick", "--host", "headless", "--script", script.string()};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  for (auto _ : state) {
    const int status = HostMain(static_cast<int>(argv.size()), argv.data(), &RimModuleHeader);
    if (status != 0) state.SkipWithError("the headless run failed");
  }
  std::filesystem::remove(script);
}
// The device's threads do the work: count the whole process's CPU time.
BENCHMARK(BM_WholeGame)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
