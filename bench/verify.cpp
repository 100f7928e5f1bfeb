// `--verify` of the shipped whole-game route and of a kept run with every claim: the replay and
// the checks, as the command runs them (the game's run must stay well under 50 ms).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/headless/run_verify.h"
#include "host/session/run_record.h"
#include "platform/module.h"

namespace {

const std::string kRoute = LEAPWICK_SOURCE_DIR "/data/routes/fastest.txt";

void Verify(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    std::string report;
    std::string error;
    const int status = VerifyRun(path, &RimModuleHeader, {}, &report, &error);
    if (status != kVerifyHolds) {
      state.SkipWithError((error + report).c_str());
      return;
    }
    benchmark::DoNotOptimize(report);
  }
}

void VerifyShippedRoute(benchmark::State& state) {
  Verify(state, kRoute);
}

void VerifyKeptRun(benchmark::State& state) {
  // The route with a kept run's claims on top, sealed.
  std::ifstream in(kRoute);
  std::stringstream route;
  route << in.rdbuf();
  RunRecord record;
  record.startLevel = 1;
  record.runMs = 115100;
  record.startTick = 20;
  record.splits[1] = 42900;
  record.splits[2] = 67900;
  record.splits[3] = 115100;
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / "leapwick_bench_verify.txt";
  std::ofstream(path) << SealRun(RunHeader(record) + route.str());
  Verify(state, path.string());
  std::filesystem::remove(path);
}

BENCHMARK(VerifyShippedRoute)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(VerifyKeptRun)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
