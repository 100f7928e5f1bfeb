// A fixed-size single-producer, single-consumer queue of tones for the audio callback: the host
// thread pushes, the callback pops, and neither ever locks or allocates.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/device/device.h"

// A tone placed on the audio stream: it starts at sample `startSample` of the stream.
struct ScheduledTone {
  int64_t startSample = 0;
  device::Tone tone;
};

class ToneQueue {
 public:
  static constexpr size_t kCapacity = 256;  // a power of two

  // Host thread. False (and nothing queued) when the queue is full.
  bool Push(const ScheduledTone& tone) {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) == kCapacity) return false;
    slots_[tail % kCapacity] = tone;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }
  // Audio callback. False when empty.
  bool Pop(ScheduledTone* tone) {
    const size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return false;
    *tone = slots_[head % kCapacity];
    head_.store(head + 1, std::memory_order_release);
    return true;
  }

 private:
  static_assert((kCapacity & (kCapacity - 1)) == 0);
  std::array<ScheduledTone, kCapacity> slots_{};
  alignas(64) std::atomic<size_t> head_{0};
  alignas(64) std::atomic<size_t> tail_{0};
};
