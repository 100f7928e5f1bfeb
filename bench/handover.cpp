// Thread hand-over: a message posted to a device thread blocked in RimGetMessage, until that
// thread has run and blocked again.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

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

// Device side: two device threads pass one message back and forth, each blocking in
// RimGetMessage until the other's message arrives. One round is two hand-overs; the time is
// reported per hand-over.
int32_t rounds = 0;

void Partner() {
  for (;;) {
    Message m;
    RimGetMessage(&m);
    device::CurrentDevice()->PostToThread(1, m);
  }
}

void ThreadToThread(benchmark::State& state) {
  for (auto _ : state) {
    device::Device d(device::DeviceConfig{});
    rounds = static_cast<int32_t>(state.range(0));
    const auto start = std::chrono::steady_clock::now();
    d.PowerOnWithEntry([] {
      const int32_t partner = RimCreateThread(Partner, 1000);
      for (int32_t i = 0; i < rounds; ++i) {
        device::CurrentDevice()->PostToThread(partner, Message{});
        Message m;
        RimGetMessage(&m);
      }
    });
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count() / (2.0 * rounds));
    d.PowerOff();
  }
}
BENCHMARK(ThreadToThread)->Arg(20000)->UseManualTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
