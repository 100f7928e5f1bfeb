// A stackful fiber: the body of one handheld thread, run on the OS thread that steps the device
// and switched to and from there. Boost.Context natively, Emscripten's Asyncify fibers on the page.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace device {

class Fiber {
 public:
  // Room for the C++ runtime and the game's deepest calls, whatever a thread asked for; a guard
  // page below it turns an overflow into one line on standard error.
  static constexpr size_t kStackBytes = 256 * 1024;

  // `body` runs at the first Resume; it must not let an exception out (it is the thread's whole
  // life, and its start routine catches what it throws).
  explicit Fiber(std::function<void()> body);
  ~Fiber();  // only once its body has returned, or before it ever ran
  Fiber(const Fiber&) = delete;
  Fiber& operator=(const Fiber&) = delete;

  // From outside every fiber (the stepping thread's own stack): runs the fiber until it suspends
  // or its body returns.
  void Resume();
  // From inside this fiber: back to the Resume that ran it.
  void Suspend();
  bool Finished() const;
  // Inside a catch (...): whether the exception is the fiber library's own unwinding of a fiber,
  // which must go on to the fiber's start (rethrow it).
  static bool LibraryUnwinding();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace device
