// The libretro core through its C ABI, in play (level 1-1, walking): a frame, a frame with
// run-ahead's extra work (a state taken, a frame run, the state put back, the frame run again),
// a state taken and put back alone, and a frame of rewinding. Counters: the state's size and the
// session's part of it.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/libretro/libretro_abi.h"

namespace {

#ifdef LEAPWICK_LIBRETRO_CORE
uint32_t pad = 0;
std::string saves;
bool Environment(unsigned command, void* data) {
  if (command == retro::kEnvGetSaveDirectory) {
    *static_cast<const char**>(data) = saves.c_str();
    return true;
  }
  return command == retro::kEnvSetPixelFormat || command == retro::kEnvSetSupportNoGame;
}
void Video(const void*, unsigned, unsigned, size_t) {}
size_t Audio(const int16_t*, size_t frames) {
  return frames;
}
void Poll() {}
int16_t Input(unsigned port, unsigned, unsigned, unsigned id) {
  return port == 0 && (pad >> id & 1);
}

struct Core {
  void* handle = dlopen(LEAPWICK_LIBRETRO_CORE, RTLD_NOW | RTLD_LOCAL);
  template <typename F>
  F* Get(const char* name) {
    return reinterpret_cast<F*>(dlsym(handle, name));
  }
  void (*run)() = nullptr;
  size_t (*size)() = nullptr;
  bool (*serialize)(void*, size_t) = nullptr;
  bool (*unserialize)(const void*, size_t) = nullptr;
  std::vector<uint8_t> state;

  // Into level 1-1 as its playthrough goes (two clicks), then walking right.
  bool Start() {
    if (handle == nullptr) return false;
    saves = (std::filesystem::temp_directory_path() /
             ("leapwick_bench_retro_" + std::to_string(getpid())))
                .string();
    std::filesystem::remove_all(saves);
    Get<void(retro::EnvironmentFn)>("retro_set_environment")(Environment);
    Get<void(retro::VideoRefreshFn)>("retro_set_video_refresh")(Video);
    Get<void(retro::AudioBatchFn)>("retro_set_audio_sample_batch")(Audio);
    Get<void(retro::InputPollFn)>("retro_set_input_poll")(Poll);
    Get<void(retro::InputStateFn)>("retro_set_input_state")(Input);
    Get<void()>("retro_init")();
    if (!Get<bool(const retro::GameInfo*)>("retro_load_game")(nullptr)) return false;
    run = Get<void()>("retro_run");
    size = Get<size_t()>("retro_serialize_size");
    serialize = Get<bool(void*, size_t)>("retro_serialize");
    unserialize = Get<bool(const void*, size_t)>("retro_unserialize");
    for (int frame = 0; frame < 120; ++frame) {
      pad = frame == 6 || frame == 12 ? 1u << retro::kPadA : 0;
      run();
    }
    pad = 1u << retro::kPadRight;
    state.resize(size());
    return true;
  }
  ~Core() {
    if (handle == nullptr) return;
    Get<void()>("retro_unload_game")();
    Get<void()>("retro_deinit")();
    std::filesystem::remove_all(saves);
  }
};

void Counters(benchmark::State& state, Core& core) {
  core.serialize(core.state.data(), core.state.size());
  uint32_t used = 0;
  std::memcpy(&used, core.state.data() + 4, 4);
  state.counters["state_bytes"] = double(core.state.size());
  state.counters["session_bytes"] = double(used);
}

void BM_Frame(benchmark::State& state) {
  Core core;
  if (!core.Start()) return state.SkipWithError("the core does not load");
  for (auto _ : state) core.run();
  Counters(state, core);
}
BENCHMARK(BM_Frame);

void BM_RunAheadFrame(benchmark::State& state) {
  Core core;
  if (!core.Start()) return state.SkipWithError("the core does not load");
  for (auto _ : state) {
    core.serialize(core.state.data(), core.state.size());
    core.run();
    core.unserialize(core.state.data(), core.state.size());
    core.run();
  }
  Counters(state, core);
}
BENCHMARK(BM_RunAheadFrame);

void BM_StateTakenAndPutBack(benchmark::State& state) {
  Core core;
  if (!core.Start()) return state.SkipWithError("the core does not load");
  for (auto _ : state) {
    core.serialize(core.state.data(), core.state.size());
    core.unserialize(core.state.data(), core.state.size());
  }
  Counters(state, core);
}
BENCHMARK(BM_StateTakenAndPutBack);
// RetroArch's rewind after ten minutes of play: a state taken every frame for two seconds, then
// each put back, the latest first, with the frame run after it.
void BM_RewindFrame(benchmark::State& state) {
  Core core;
  if (!core.Start()) return state.SkipWithError("the core does not load");
  for (int frame = 0; frame < 36000; ++frame) {
    pad = frame % 120 < 100 ? 1u << retro::kPadRight : 1u << retro::kPadA;
    core.run();
  }
  pad = 0;
  std::vector<std::vector<uint8_t>> states(120, std::vector<uint8_t>(core.state.size()));
  for (auto& taken : states) {
    core.serialize(taken.data(), taken.size());
    core.run();
  }
  size_t next = states.size();
  for (auto _ : state) {
    if (next == 0) next = states.size();
    --next;
    core.unserialize(states[next].data(), states[next].size());
    core.run();
  }
  Counters(state, core);
}
BENCHMARK(BM_RewindFrame);
#else
void BM_Frame(benchmark::State& state) {
  state.SkipWithError("built without the libretro core");
}
BENCHMARK(BM_Frame);
#endif

}  // namespace

BENCHMARK_MAIN();
