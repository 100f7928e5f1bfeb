// Thread hand-over: input for a device thread blocked in RimGetMessage, until that thread has run
// and blocked again; and two device threads passing a message back and forth.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

#include "bench/benchmark_bodies.h"
#include "platform/device/device.h"
#include "platform/device/device_impl.h"
#include "platform/rim.h"

namespace {

BENCHMARK(HandOver);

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
