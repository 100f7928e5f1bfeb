// Fuzz target: the whole game on a virtual handheld fed an arbitrary stream of wheel and key
// events, with the device's and the object lists' invariants checked after every tick.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/game_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte: the display, and the stored switches (or none: a first start).
  const uint8_t setup = data[0];
  const auto type = (setup & 1) ? device::DeviceType::Small : device::DeviceType::Large;
  const int music = (setup >> 1) % 3 - 1;
  const int sounds = (setup >> 3) % 3 - 1;
  gamedriver::GameDriver driver(type, music, sounds);
  int64_t budget = 8000;  // device ticks: 80 s of play at most per input
  for (const gamedriver::Step& step : gamedriver::StepsFromBytes(data + 1, size - 1)) {
    if ((budget -= step.waitTicks) < 0) break;
    std::string why;
    if (!driver.Run(step, &why)) {
      std::fprintf(stderr, "broken at tick %lld: %s\n", static_cast<long long>(driver.NowTick()),
                   why.c_str());
      std::abort();
    }
  }
  return 0;
}
