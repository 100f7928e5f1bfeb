// The figures in one run: composing a game frame, one game tick, a thread hand-over, the whole
// game played through in the headless host, and the route finder's simulated ticks per second.
// The first four are the bodies of the tick, handover and whole_game benchmarks.
#include <benchmark/benchmark.h>

#include "bench/benchmark_bodies.h"
#include "tools/route_search.h"

namespace {

BENCHMARK(FrameComposition);
BENCHMARK(TickWhileScrolling);
BENCHMARK(HandOver);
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
