// Fuzz target: the whole game on a virtual handheld fed an arbitrary stream of wheel and key
// events, with the device's and the object lists' invariants checked after every tick. An input
// starts from a point of play kept at start-up (power-on, or deep in a level), not from power-on.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/game_driver.h"
#include "host/script/script.h"

namespace {

// The shipped route through the whole game, played to reach the levels' depths.
constexpr const char* kRoute = LEAPWICK_SOURCE_DIR "/data/routes/fastest.txt";
// Points kept in each level the route reaches: from this far into it, this far apart.
constexpr int64_t kFirstPointTicks = 200;
constexpr int64_t kPointSpacingTicks = 700;
constexpr int kPointsPerLevel = 4;

// One handheld for each display and stored switches (on, off, or none: a first start), with the
// points of play it was kept at.
struct Setup {
  std::unique_ptr<gamedriver::GameDriver> driver;
  std::vector<gamedriver::GameDriver::Point> points;
};

void Fail(const gamedriver::GameDriver& driver, const std::string& why) {
  std::fprintf(stderr, "broken at tick %lld: %s\n", static_cast<long long>(driver.NowTick()),
               why.c_str());
  std::abort();
}

// Power-on, then the route played with a point kept now and then while a level is played.
Setup MakeSetup(device::DeviceType type, int music, int sounds, const Script& route) {
  Setup setup;
  setup.driver = std::make_unique<gamedriver::GameDriver>(type, music, sounds, true);
  gamedriver::GameDriver& driver = *setup.driver;
  auto keep = [&] {
    setup.points.emplace_back();
    if (!driver.Keep(&setup.points.back())) {
      std::fprintf(stderr, "fuzz_game: this build cannot keep the handheld's state\n");
      std::exit(2);
    }
  };
  keep();
  int32_t level = 0;
  int64_t next = 0;
  int kept = 0;
  std::string why;
  auto runTo = [&](int64_t tick) {
    while (driver.NowTick() < tick) {
      const int64_t to = driver.PlayingLevel() == 0 || kept == kPointsPerLevel
                             ? tick
                             : std::min(tick, std::max(next, driver.NowTick() + 1));
      if (!driver.Run({static_cast<int32_t>(to - driver.NowTick()), false, {}}, &why))
        Fail(driver, why);
      const int32_t now = driver.PlayingLevel();
      if (now != 0 && now != level) {
        level = now;
        kept = 0;
        next = driver.NowTick() + kFirstPointTicks;
      } else if (now != 0 && kept < kPointsPerLevel && driver.NowTick() >= next) {
        keep();
        ++kept;
        next = driver.NowTick() + kPointSpacingTicks;
      }
    }
  };
  for (const ScriptEvent& e : route.events) {
    if (!Script::IsInput(e.kind)) continue;
    runTo(e.tick - 1);
    // Posted for the next tick, as the driver posts every event.
    if (!driver.Run({0, true, Script::ToInput(e)}, &why)) Fail(driver, why);
  }
  runTo(route.LastTick() + 2000);
  return setup;
}

struct Start {
  gamedriver::GameDriver* driver;
  const gamedriver::GameDriver::Point* point;
};

const std::vector<Start>& Starts() {
  // Never ended: a handheld left on at exit would be powered off after this thread's own
  // records of its devices are gone.
  static auto* setups = new std::vector<Setup>;
  static const std::vector<Start> starts = [] {
    Script route;
    std::string error;
    if (!LoadScript(kRoute, &route, &error)) {
      std::fprintf(stderr, "fuzz_game: %s\n", error.c_str());
      std::exit(2);
    }
    std::vector<Start> all;
    for (int sounds = -1; sounds <= 1; ++sounds) {
      for (int music = -1; music <= 1; ++music) {
        for (auto type : {device::DeviceType::Large, device::DeviceType::Small}) {
          setups->push_back(MakeSetup(type, music, sounds, route));
        }
      }
    }
    for (Setup& setup : *setups) {
      for (const auto& point : setup.points) all.push_back({setup.driver.get(), &point});
    }
    std::fprintf(stderr, "fuzz_game: %zu points of play to start from\n", all.size());
    return all;
  }();
  return starts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte: the point of play to start from (the display, the stored switches, and
  // power-on or a moment of a level).
  const std::vector<Start>& starts = Starts();
  const Start& start = starts[data[0] % starts.size()];
  gamedriver::GameDriver& driver = *start.driver;
  if (!driver.Resume(*start.point)) std::abort();
  int64_t budget = 8000;  // device ticks: 80 s of play at most per input
  for (const gamedriver::Step& step : gamedriver::StepsFromBytes(data + 1, size - 1)) {
    if ((budget -= step.waitTicks) < 0) break;
    std::string why;
    if (!driver.Run(step, &why)) Fail(driver, why);
  }
  return 0;
}
