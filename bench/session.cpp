// Sessions after an hour of play: waking the stored session (its picture first, then the replay
// of the whole log), going back ten seconds from the end, and storing the session; and waking
// after 1, 15 and 60 minutes. The play is the whole game played through again and again with
// music and sounds on; the hour ends 90 seconds into one more game.
#include "host/session/session.h"

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "host/common/settings_database.h"
#include "host/script/script.h"
#include "host/session/handheld.h"
#include "host/session/session_log.h"
#include "platform/module.h"

namespace {

constexpr int64_t kGameTicks = 13'500;  // the whole game and its end message, back on the title
constexpr int64_t kHourTicks = 360'000;

struct Hour {
  SessionLog stored;   // as the hosts store it
  SessionLog tenBack;  // what a rewind of ten seconds from the end replays
};

// The whole game played through again and again for `ticks`, music and sounds on; the last
// round ends 90 seconds into a game when the time allows one.
Hour Play(int64_t ticks) {
  Script game;
  std::string error;
  if (!LoadScript(std::string(LEAPWICK_SOURCE_DIR) + "/tests/playthroughs/whole_game.txt", &game,
                  &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  HandheldSetup setup;
  setup.module = &RimModuleHeader;
  Handheld handheld(setup);
  handheld.PowerOn(device::DeviceType::Large,
                   {{kOptionsDatabase, kMusicRecord, {1}}, {kOptionsDatabase, kSoundsRecord, {1}}},
                   &error);
  for (int64_t start = 0;; start += kGameTicks) {
    const bool last = start + kGameTicks > ticks;
    const int64_t end = last ? std::min(ticks, start + 9'000) : start + kGameTicks;
    for (const ScriptEvent& e : game.events) {
      if (!Script::IsInput(e.kind) || start + e.tick > end) continue;
      handheld.Post(start + e.tick, Script::ToInput(e));
    }
    handheld.RunUntilTick(end);
    if (last) break;
  }
  Hour result;
  result.stored = handheld.Log();
  result.stored.picture = handheld.Device().ReadDisplay();
  result.tenBack = handheld.LogAt(handheld.Device().NowTick() - 1000);
  return result;
}

const Hour& TheHour() {
  static const Hour hour = Play(kHourTicks);
  return hour;
}

void Replay(benchmark::State& state, const SessionLog& log) {
  HandheldSetup setup;
  setup.module = &RimModuleHeader;
  std::string error;
  for (auto _ : state) {
    auto dev = ReplaySession(log, setup, &error);
    benchmark::DoNotOptimize(dev->DisplayChanges());
    dev->PowerOff();
  }
  state.counters["inputs"] = double(log.inputs.size());
  state.counters["replayed_s"] = double(log.tick - log.startTick) / 100;
}

// The picture a waking host shows at once: the stored file read and decoded.
void FirstPictureAfterAnHour(benchmark::State& state) {
  const std::string path =
      (std::filesystem::temp_directory_path() / "leapwick_bench_session.lws").string();
  std::string error;
  if (!WriteSessionFile(path, TheHour().stored, &error)) state.SkipWithError(error.c_str());
  for (auto _ : state) {
    SessionLog log;
    std::string why;
    if (ReadSessionFile(path, &log, &why) != SessionRead::Read) state.SkipWithError(why.c_str());
    benchmark::DoNotOptimize(log.picture.pixels.data());
  }
  std::filesystem::remove(path);
}
void WakeAfterAnHour(benchmark::State& state) {
  Replay(state, TheHour().stored);
}
void RewindAfterAnHour(benchmark::State& state) {
  Replay(state, TheHour().tenBack);
}
// Waking after 1, 15 and 60 minutes of play: the replay grows with the play.
void WakeAfterMinutes(benchmark::State& state) {
  static std::map<int64_t, Hour> played;  // played once, for every repetition
  const int64_t minutes = state.range(0);
  if (!played.contains(minutes)) played[minutes] = Play(minutes * 6'000);
  Replay(state, played[minutes].stored);
}

// One step of a held rewind after the hour, once the handheld woke: the remembered picture a
// second further back shown, with its note; no replay (that comes when the key is let go).
void RewindStepAfterAnHour(benchmark::State& state) {
  const std::string path =
      (std::filesystem::temp_directory_path() / "leapwick_bench_rewind.lws").string();
  std::string error;
  if (!WriteSessionFile(path, TheHour().stored, &error)) state.SkipWithError(error.c_str());
  SessionSetup setup;
  setup.module = &RimModuleHeader;
  setup.sessionPath = path;
  Session session;
  if (!session.Prepare(setup, &error) || !session.PowerOn(0, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  session.SetRewinding(true);
  int64_t hostMs = 0;
  for (auto _ : state) {
    session.RewindStep();
    benchmark::DoNotOptimize(session.Picture().pixels.data());
    // Let go and hold again now and then, so the steps never stop at the earliest picture.
    if (session.Note() == "nothing earlier is kept") {
      state.PauseTiming();
      session.SetRewinding(false);
      session.Advance(hostMs += 10);
      session.SetRewinding(true);
      state.ResumeTiming();
    }
  }
  std::string unused;
  session.Finish(&unused);
  std::filesystem::remove(path);
}

void StoreAfterAnHour(benchmark::State& state) {
  const SessionLog& log = TheHour().stored;
  const std::string path =
      (std::filesystem::temp_directory_path() / "leapwick_bench_slot.lws").string();
  std::string error;
  for (auto _ : state) {
    if (!WriteSessionFile(path, log, &error)) state.SkipWithError(error.c_str());
  }
  state.counters["bytes"] = double(EncodeSession(log).size());
  std::filesystem::remove(path);
}

// One keep of a session woken after hours of play, the input of the moment before it stored: on
// the host's thread once a second while a game runs, so it must cost the same whatever the
// history (a record appended, not the whole file). `rewound`: each keep follows a rewind of a
// tick, so the file is written whole (as after every load and rewind, and when the records
// reach their bound); the host's thread only hands that write on.
void Keeps(benchmark::State& state, bool rewound) {
  static std::map<int64_t, Hour> played;
  const int64_t hours = state.range(0);
  if (!played.contains(hours)) played[hours] = Play(hours * kHourTicks);
  const std::string path =
      (std::filesystem::temp_directory_path() / "leapwick_bench_keep.lws").string();
  std::string error;
  if (!WriteSessionFile(path, played[hours].stored, &error)) state.SkipWithError(error.c_str());
  SessionSetup setup;
  setup.module = &RimModuleHeader;
  setup.sessionPath = path;
  setup.interactive = true;
  Session session;
  if (!session.Prepare(setup, &error) || !session.PowerOn(0, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  device::InputEvent roll;
  roll.kind = device::InputKind::RollDown;
  // An interactive wake replays in slices, a round at a time.
  int64_t hostMs = 0;
  while (!session.IsOn()) session.Advance(hostMs += 10);
  session.Post(roll);  // the game waits for a key after a wake
  session.Advance(hostMs += 20);
  session.KeepNow();  // the file written once in this version
  // Held, the clock stands: each round plays only the tick of its input, then keeps.
  session.SetHeld(true);
  int64_t wholeWrites = 0;
  auto inode = [&path] {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  for (auto _ : state) {
    const ino_t before = inode();
    session.Post(roll);
    if (rewound) session.RewindBy(device::kTickMs);
    auto start = std::chrono::steady_clock::now();
    session.Advance(hostMs += Session::kKeepEveryMs);
    std::chrono::duration<double> held = std::chrono::steady_clock::now() - start;
    if (rewound) {
      // The write aside finishes before the next round, which takes in how it went: counted.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      start = std::chrono::steady_clock::now();
      session.Advance(hostMs += 1);
      held += std::chrono::steady_clock::now() - start;
      wholeWrites += inode() != before;
    }
    state.SetIterationTime(held.count());
  }
  session.Finish(&error);
  state.counters["file_bytes"] = double(std::filesystem::file_size(path));
  state.counters["whole_writes"] = double(wholeWrites);
  std::filesystem::remove(path);
}
void KeepAfterHours(benchmark::State& state) {
  Keeps(state, false);
}
void WholeKeepAfterHours(benchmark::State& state) {
  Keeps(state, true);
}

BENCHMARK(FirstPictureAfterAnHour)->Unit(benchmark::kMillisecond);
// The device's threads do the work: count the whole process's CPU time.
BENCHMARK(WakeAfterAnHour)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(RewindAfterAnHour)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(WakeAfterMinutes)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Arg(1)
    ->Arg(15)
    ->Arg(60)
    ->Iterations(3);
BENCHMARK(RewindStepAfterAnHour)->Unit(benchmark::kMicrosecond);
BENCHMARK(StoreAfterAnHour)->Unit(benchmark::kMillisecond);
BENCHMARK(KeepAfterHours)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Iterations(200);
BENCHMARK(WholeKeepAfterHours)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
