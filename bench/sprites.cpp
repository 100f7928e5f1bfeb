// The cost of drawing one object of each costly kind into a 160 x 160 frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "platform/rim.h"
#include "world/game_object.h"

namespace {

// Times one object's Draw on a frame held in memory. Each benchmark hands DrawOne a factory, and
// DrawOne builds the object and the frame once, before the timed loop, so construction is not
// measured. The frame is not cleared between iterations, so later draws land on the pixels of
// earlier ones.
struct Frame {
  uint8_t pixels[3200] = {};
  // Declared after `pixels`, so the buffer is already zeroed when the bitmap is built on it.
  Bitmap bitmap{160, 160, pixels};
};

template <typename Make>
void DrawOne(benchmark::State& state, Make make) {
  Frame frame;
  std::unique_ptr<GameObject> object = make();
  for (auto _ : state) {
    object->Draw(&frame.bitmap);
    // Makes the drawn pixels count as used, so the compiler keeps the drawing.
    benchmark::DoNotOptimize(frame.pixels[0]);
  }
}

void BM_Brick(benchmark::State& s) {
  DrawOne(s, [] { return std::make_unique<Brick>(70, 74); });
}
void BM_Walker(benchmark::State& s) {
  DrawOne(s, [] { return std::make_unique<Walker>(70, 122); });
}
void BM_Sign(benchmark::State& s) {
  DrawOne(s, [] { return std::make_unique<Sign>(20, 10); });
}
void BM_TallPipe(benchmark::State& s) {
  DrawOne(s, [] { return std::make_unique<Pipe>(70, 89, 49, 34); });
}
void BM_WidestTreeTop(benchmark::State& s) {
  DrawOne(s, [] { return std::make_unique<TreeTop>(10, 82, 129); });
}
void BM_TallestTreeTrunk(benchmark::State& s) {
  DrawOne(s, [] { return std::make_unique<TreeTrunk>(10, 2, 129, 158); });
}

BENCHMARK(BM_Brick);
BENCHMARK(BM_Walker);
BENCHMARK(BM_Sign);
BENCHMARK(BM_TallPipe);
BENCHMARK(BM_WidestTreeTop);
BENCHMARK(BM_TallestTreeTrunk);

}  // namespace

BENCHMARK_MAIN();
