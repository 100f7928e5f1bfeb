// One audio callback's worth of the speaker: 512 samples (11.6 ms at 44.1 kHz) mixed and
// finished, with a tune's note and a sound effect sounding, as the SDL callback renders them.
#include "host/audio/tone_mixer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

void BM_CallbackWithTwoTones(benchmark::State& state) {
  ToneQueue queue;
  ToneMixer mixer(&queue, kToneSampleRate);
  std::vector<int16_t> out(512);
  int64_t start = 0;
  for (auto _ : state) {
    // A new pair every 50 ms of stream, as long as the game's notes, so two always sound.
    if (mixer.Position() + 2048 >= start) {
      queue.Push({start, device::Tone{0, 1047, 50, 50, 25}});
      queue.Push({start, device::Tone{0, 784, 50, 50, 25}});
      start += 50 * kToneSampleRate / 1000;
    }
    mixer.Render(out.data(), out.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(out.size()));
}
BENCHMARK(BM_CallbackWithTwoTones);

}  // namespace

BENCHMARK_MAIN();
