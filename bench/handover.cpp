// Thread hand-over: a message posted to a device thread blocked in RimGetMessage, until that
// thread has run and blocked again.
#include <benchmark/benchmark.h>

#include <atomic>

#include "platform/device/device.h"
#include "platform/device/device_impl.h"
#include "platform/rim.h"

namespace {

std::atomic<int64_t> handled{0};

void Receiver() {
  for (;;) {
    Message m;
    RimGetMessage(&m);
    handled.fetch_add(1, std::memory_order_relaxed);
  }
}

// Host side: input at the next tick, then the clock runs until the receiver has blocked again.
// One iteration is two hand-overs: to the receiver and back to the clock.
void InputToBlockedThread(benchmark::State& state) {
  device::Device d(device::DeviceConfig{});
  d.PowerOnWithEntry(Receiver);
  int64_t tick = 0;
  for (auto _ : state) {
    ++tick;
    d.PostInputAtTick(tick, device::InputEvent{device::InputKind::Click, 0});
    d.RunUntilTick(tick);
  }
  if (handled.load() < tick) state.SkipWithError("messages were lost");
  d.PowerOff();
}
BENCHMARK(InputToBlockedThread);

}  // namespace

BENCHMARK_MAIN();
