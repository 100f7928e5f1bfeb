// soak: random play on a virtual handheld in virtual time, for as long a stretch of game time as
// asked, with the device's and the object lists' invariants checked after every tick and the
// heap measured as it goes: it must stay flat (the speaker's log of tones, which grows by design,
// is allowed for). Build it with the asan preset for the leak check at exit.
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "fuzz/game_driver.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LEAPWICK_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define LEAPWICK_ASAN 1
#endif
#ifdef LEAPWICK_ASAN
// The sanitizer runtime's count of live heap bytes (its header is not shipped with every
// compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// The process's threads: the device's threads end as their bodies do, so this stays small.
int64_t HeapBytes() {
#ifdef LEAPWICK_ASAN
  return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  return static_cast<int64_t>(mallinfo2().uordblks);
#endif
}

// Mostly walking forward and jumping, as a player does, with now and then a pause, a step back,
// leaving the game, the home screen, a question answered, or a long wait.
gamedriver::Step RandomStep(std::mt19937_64& random) {
  struct Choice {
    int weight;
    device::InputKind kind;
    int32_t character;
  };
  static const Choice kChoices[] = {
      {45, device::InputKind::RollDown, 0}, {20, device::InputKind::Click, 0},
      {8, device::InputKind::RollUp, 0},    {4, device::InputKind::Key, ' '},
      {2, device::InputKind::Key, 'P'},     {1, device::InputKind::Key, 'p'},
      {2, device::InputKind::Key, 27},      {1, device::InputKind::Key, 8},
      {1, device::InputKind::Key, 'y'},     {1, device::InputKind::Key, 'n'},
      {1, device::InputKind::Home, 0},
  };
  static const int kTotal = [] {
    int t = 0;
    for (const Choice& c : kChoices) t += c.weight;
    return t;
  }();
  gamedriver::Step step;
  int pick = static_cast<int>(random() % 100);
  step.hasEvent = pick < kTotal;
  for (const Choice& c : kChoices) {
    if (pick < c.weight) {
      step.event = {c.kind, c.character};
      break;
    }
    pick -= c.weight;
  }
  step.waitTicks = random() % 20 == 0 ? 100 + static_cast<int32_t>(random() % 500)
                                      : 1 + static_cast<int32_t>(random() % 12);
  return step;
}

int Usage() {
  std::fprintf(stderr, "usage: soak [--minutes N] [--seed N] [--small]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int64_t minutes = 60;
  uint64_t seed = 1;
  auto type = device::DeviceType::Large;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    char* end = nullptr;
    if (arg == "--minutes" && i + 1 < argc) {
      minutes = std::strtoll(argv[++i], &end, 10);
      if (*end != '\0' || minutes <= 0) return Usage();
    } else if (arg == "--seed" && i + 1 < argc) {
      seed = std::strtoull(argv[++i], &end, 10);
      if (*end != '\0') return Usage();
    } else if (arg == "--small") {
      type = device::DeviceType::Small;
    } else {
      return Usage();
    }
  }
  const int64_t endTick = minutes * 60 * 100;
  const int64_t warmUpTick = std::min<int64_t>(endTick / 10, 5 * 60 * 100);
  std::mt19937_64 random(seed);
  std::string why;
  int64_t baseline = -1;
  size_t baselineTones = 0;
  int64_t worstGrowth = 0;
  int64_t nextReport = 0;
  int64_t ticksInLevel[4] = {};
  int64_t mostThreads = 0;
  {
    // Music on, so the tunes' threads come and go all through the run.
    gamedriver::GameDriver driver(type, 1, 1);
    while (driver.NowTick() < endTick) {
      const gamedriver::Step step = RandomStep(random);
      if (!driver.Run(step, &why)) {
        std::fprintf(stderr, "soak: broken at tick %lld: %s\n",
                     static_cast<long long>(driver.NowTick()), why.c_str());
        return 1;
      }
      const int64_t now = driver.NowTick();
      ticksInLevel[driver.PlayingLevel()] += step.waitTicks;
      if (now >= warmUpTick) {
        const size_t tones = driver.Device().ToneCount();
        if (baseline < 0) {
          baseline = HeapBytes();
          baselineTones = tones;
        }
        // The tone log's vector may hold up to twice its entries.
        const int64_t allowed =
            static_cast<int64_t>(2 * sizeof(device::Tone) * (tones - baselineTones));
        worstGrowth = std::max(worstGrowth, HeapBytes() - baseline - allowed);
      }
      if (now % 100 < static_cast<int64_t>(step.waitTicks) + 1) {
        // Handheld threads, each a fiber with a stack of its own: tunes must not pile up.
        mostThreads = std::max<int64_t>(mostThreads, driver.Device().AtRest().threads);
      }
      if (now >= nextReport) {
        std::printf("game time %3lld min: heap %lld bytes, %zu tones, %llu display changes\n",
                    static_cast<long long>(now / 6000), static_cast<long long>(HeapBytes()),
                    driver.Device().ToneCount(),
                    static_cast<unsigned long long>(driver.Device().DisplayChanges()));
        std::fflush(stdout);
        nextReport += 10 * 60 * 100;
      }
    }
  }
  std::printf(
      "game time in level 1-1: %lld s, 1-2: %lld s, 1-3: %lld s, elsewhere: %lld s\n",
      static_cast<long long>(ticksInLevel[1] / 100), static_cast<long long>(ticksInLevel[2] / 100),
      static_cast<long long>(ticksInLevel[3] / 100), static_cast<long long>(ticksInLevel[0] / 100));
  constexpr int64_t kThreadLimit = 32;
  std::printf("most handheld threads at once: %lld (allowed %lld)\n",
              static_cast<long long>(mostThreads), static_cast<long long>(kThreadLimit));
  if (mostThreads > kThreadLimit) {
    std::fprintf(stderr, "soak: %lld threads at once\n", static_cast<long long>(mostThreads));
    return 1;
  }
  constexpr int64_t kSlack = 256 * 1024;  // allocator and thread-stack noise
  std::printf("heap growth after warm-up beyond the tone log: %lld bytes (allowed %lld)\n",
              static_cast<long long>(worstGrowth), static_cast<long long>(kSlack));
  if (worstGrowth > kSlack) {
    std::fprintf(stderr, "soak: the heap grew by %lld bytes\n",
                 static_cast<long long>(worstGrowth));
    return 1;
  }
  std::printf("soak: %lld minutes of game time, every invariant held\n",
              static_cast<long long>(minutes));
  return 0;
}
