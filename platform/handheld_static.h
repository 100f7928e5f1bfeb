// The handheld's mutable globals: each lives once in every device's memory, not in the
// program's, so that a snapshot holds it and several handhelds in one process keep their own.
// Outside a device (a library test) they live in one block of the process.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>

namespace handheld_static {

using Construct = void (*)(void* at, const void* initial);
// Reserves room for one global in every block to come; its offset in the block. Only before the
// first block is made (at the program's static initialisation).
size_t Register(size_t size, size_t align, Construct construct, const void* initial);
// A new block with every global at its initial value, in the memory allocations go to now.
void* MakeBlock();
// The block of the device that this OS thread steps, else the process's own.
void* Block();

}  // namespace handheld_static

// A global of the handheld's state: `HandheldStatic<uint8_t> StopMusic;` reads and writes as the
// plain global did, through the block of the device that runs.
template <typename T>
class HandheldStatic {
 public:
  HandheldStatic() : initial_(), offset_(Enrol()) {}
  explicit HandheldStatic(const T& initial) : initial_(initial), offset_(Enrol()) {}
  HandheldStatic(const HandheldStatic&) = delete;
  HandheldStatic& operator=(const HandheldStatic&) = delete;

  T& Get() const {
    return *std::launder(
        reinterpret_cast<T*>(static_cast<char*>(handheld_static::Block()) + offset_));
  }
  operator T&() const { return Get(); }
  auto operator->() const {
    if constexpr (std::is_pointer_v<T>) {
      return Get();
    } else {
      return &Get();
    }
  }
  template <typename U>
  HandheldStatic& operator=(U&& value) {
    Get() = static_cast<U&&>(value);
    return *this;
  }
  template <typename I>
  decltype(auto) operator[](I index) const {
    return Get()[index];
  }

 private:
  size_t Enrol() const {
    return handheld_static::Register(
        sizeof(T), alignof(T),
        [](void* at, const void* initial) { new (at) T(*static_cast<const T*>(initial)); },
        &initial_);
  }
  const T initial_;  // the value each block starts with
  const size_t offset_;
};
