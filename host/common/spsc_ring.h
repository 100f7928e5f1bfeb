// A fixed-size single-producer, single-consumer ring: one thread pushes, another pops, and
// neither ever locks or allocates (the audio callback's tones, the page's input).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>

template <typename T, size_t Capacity>
class SpscRing {
 public:
  static_assert((Capacity & (Capacity - 1)) == 0, "a power of two, so the counters may wrap");
  static constexpr size_t kCapacity = Capacity;

  // Producer. False (and nothing queued) when the ring is full.
  bool Push(const T& item) {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) == Capacity) return false;
    slots_[tail % Capacity] = item;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }
  // Consumer. False when empty.
  bool Pop(T* item) {
    const size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return false;
    *item = slots_[head % Capacity];
    head_.store(head + 1, std::memory_order_release);
    return true;
  }

 private:
  std::array<T, Capacity> slots_{};
  alignas(64) std::atomic<size_t> head_{0};
  alignas(64) std::atomic<size_t> tail_{0};
};
