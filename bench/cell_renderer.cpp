// The terminal's picture: a whole redraw of the large display in braille cells (which cells are
// drawn solid, and the text of every cell), for the title and for play in level 1-1.
#include "host/terminal/cell_renderer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/common/settings_database.h"
#include "host/script/script.h"
#include "host/session/session.h"
#include "platform/module.h"

namespace {

// The picture of the whole-game playthrough at `tick`.
device::DisplayImage PictureAt(int64_t tick) {
  Script route;
  std::string error;
  if (!LoadScript(std::string(LEAPWICK_SOURCE_DIR) + "/tests/playthroughs/whole_game.txt", &route,
                  &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  SessionSetup setup;
  setup.module = &RimModuleHeader;
  Session session;
  if (!session.Prepare(setup, &error) || !session.PowerOn(0, &error)) std::abort();
  for (const ScriptEvent& e : route.events)
    if (Script::IsInput(e.kind) && e.tick <= tick) session.PostAt(e.tick, Script::ToInput(e));
  session.RunToTick(tick);
  return session.Picture();
}

void WholeRedraw(benchmark::State& state, int64_t tick) {
  const device::DisplayImage picture = PictureAt(tick);
  CellRenderer renderer(CellStyle::Braille, picture.width, picture.height);
  size_t bytes = 0;
  for (auto _ : state) {
    renderer.Invalidate();
    bytes = renderer.Render(picture).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = double(bytes);
}

void Title(benchmark::State& state) {
  WholeRedraw(state, 5);
}
void PlayInLevel1(benchmark::State& state) {
  WholeRedraw(state, 600);
}

}  // namespace

BENCHMARK(Title)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlayInLevel1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
