// The page's fiber: Emscripten's fibers on Asyncify, which unwinds and rewinds the wasm call
// stack at each switch. WebAssembly has no guard pages: the stack is the same size, unguarded.
#ifdef __EMSCRIPTEN__
#include <emscripten/fiber.h>

#include <cstdlib>
#include <vector>

#include "platform/device/fiber.h"

namespace device {

namespace {

// Room for the calls that are live at a switch, saved by Asyncify (not the C stack).
constexpr size_t kAsyncifyBytes = 64 * 1024;

}  // namespace

struct Fiber::State {
  std::function<void()> body;
  emscripten_fiber_t self;
  emscripten_fiber_t caller;
  std::vector<char> stack;
  std::vector<char> asyncify;
  std::vector<char> callerAsyncify;
  bool started = false;
  bool finished = false;

  static void Enter(void* argument) {
    State& s = *static_cast<State*>(argument);
    if (s.body) s.body();
    s.body = nullptr;
    s.finished = true;
    // An entry that returned would end the program: go back for good instead.
    emscripten_fiber_swap(&s.self, &s.caller);
  }
};

Fiber::Fiber(std::function<void()> body) : state_(std::make_unique<State>()) {
  state_->body = std::move(body);
}

Fiber::~Fiber() = default;  // a fiber that never ran has nothing on its stack to unwind

bool Fiber::Finished() const {
  return state_->finished;
}

bool Fiber::LibraryUnwinding() {
  return false;  // Emscripten's fibers never unwind one by an exception of their own
}

void Fiber::Resume() {
  State& s = *state_;
  if (s.finished) return;
  if (!s.started) {
    s.started = true;
    if (!s.body) {
      s.finished = true;
      return;
    }
    s.stack.resize(kStackBytes);
    s.asyncify.resize(kAsyncifyBytes);
    s.callerAsyncify.resize(kAsyncifyBytes);
    emscripten_fiber_init(&s.self, &State::Enter, &s, s.stack.data(), s.stack.size(),
                          s.asyncify.data(), s.asyncify.size());
  }
  emscripten_fiber_init_from_current_context(&s.caller, s.callerAsyncify.data(),
                                             s.callerAsyncify.size());
  emscripten_fiber_swap(&s.caller, &s.self);
}

void Fiber::Suspend() {
  State& s = *state_;
  emscripten_fiber_swap(&s.self, &s.caller);
}

}  // namespace device
#endif  // __EMSCRIPTEN__
