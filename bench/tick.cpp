// One game tick with its frame, and the frame alone, in level 1-1 while the world scrolls under
// the hero.
#include <benchmark/benchmark.h>

#include "bench/benchmark_bodies.h"

BENCHMARK(TickWhileScrolling);
BENCHMARK(FrameComposition);

BENCHMARK_MAIN();
