// A race's start: the shipped whole-game route played through and kept as the ghost's pictures,
// which a host waits for before its own handheld powers on; and the memory those pictures take.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/script/script.h"
#include "host/session/ghost.h"
#include "platform/module.h"

namespace {

void FilmTheFastestWholeGame(benchmark::State& state) {
  Script route;
  std::string error;
  if (!LoadScript(std::string(LEAPWICK_BINARY_DIR) + "/share/leapwick/routes/fastest.txt", &route,
                  &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  size_t frames = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    GhostFilm film;
    if (!FilmGhost(route, "fastest", &RimModuleHeader, {}, device::DeviceType::Large, &film,
                   &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    frames = film.frames.size();
    bytes = 0;
    for (const GhostFilm::Frame& frame : film.frames) bytes += frame.image.pixels.size();
    benchmark::DoNotOptimize(film);
  }
  state.counters["frames"] = double(frames);
  state.counters["picture_bytes"] = double(bytes);
}

}  // namespace

BENCHMARK(FilmTheFastestWholeGame)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
