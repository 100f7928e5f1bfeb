// The native fiber: a Boost.Context fiber on an mmap'd stack with a guard page, annotated for
// ASan and TSan, and the signal handler that names a guard-page hit as a stack overflow.
#ifndef __EMSCRIPTEN__
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <boost/context/fiber.hpp>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "platform/device/fiber.h"
#include "platform/device/region.h"

#if defined(__SANITIZE_ADDRESS__)
#define LEAPWICK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LEAPWICK_ASAN 1
#endif
#endif
// This file is built without TSan's instrumentation (see CMakeLists.txt), which says so here.
#ifdef LEAPWICK_TSAN_FIBERS
#define LEAPWICK_TSAN 1
#endif

extern "C" {
#ifdef LEAPWICK_ASAN
void __sanitizer_start_switch_fiber(void** fake_stack_save, const void* bottom, size_t size);
void __sanitizer_finish_switch_fiber(void* fake_stack_save, const void** bottom_old,
                                     size_t* size_old);
void __asan_unpoison_memory_region(const volatile void* addr, size_t size);
#endif
#ifdef LEAPWICK_TSAN
void* __tsan_get_current_fiber(void);
void* __tsan_create_fiber(unsigned flags);
void __tsan_destroy_fiber(void* fiber);
void __tsan_switch_to_fiber(void* fiber, unsigned flags);
#endif
}

namespace ctx = boost::context;

namespace device {

namespace {

size_t PageSize() {
  static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

// The guard pages of living fiber stacks, read by the signal handler: plain atomics, no lock.
constexpr size_t kGuardSlots = 4096;
std::atomic<uintptr_t> gGuards[kGuardSlots];

void RegisterGuard(uintptr_t page) {
  for (auto& slot : gGuards) {
    uintptr_t empty = 0;
    if (slot.compare_exchange_strong(empty, page)) return;
  }
}

void UnregisterGuard(uintptr_t page) {
  for (auto& slot : gGuards) {
    uintptr_t mine = page;
    if (slot.compare_exchange_strong(mine, 0)) return;
  }
}

struct sigaction gPreviousSegv;
struct sigaction gPreviousBus;

void OnFault(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  const Region* region = Region::Containing(info->si_addr);
  const bool inRegionGuard = region != nullptr && region->InGuardPage(info->si_addr);
  for (auto& slot : gGuards) {
    const uintptr_t guard = slot.load(std::memory_order_relaxed);
    if (inRegionGuard || (guard != 0 && address >= guard && address < guard + PageSize())) {
      static_assert(Fiber::kStackBytes == 256 * 1024, "the line below names the size");
      static const char kLine[] =
          "leapwick: a device thread overflowed its stack (256 KiB); stopping\n";
      ssize_t ignored = write(2, kLine, sizeof kLine - 1);
      (void)ignored;
      struct sigaction fallback = {};
      fallback.sa_handler = SIG_DFL;
      sigaction(signal, &fallback, nullptr);
      return;  // the fault repeats, and ends the process as a plain SIGSEGV would
    }
  }
  const struct sigaction& previous = signal == SIGSEGV ? gPreviousSegv : gPreviousBus;
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(signal, info, context);
    return;
  }
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN &&
      previous.sa_handler != nullptr) {
    previous.sa_handler(signal);
    return;
  }
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
}

// An overflow faults with the stack pointer in the guard page, so the handler needs a stack of its
// own: one per OS thread that steps a device, made at its first fiber and freed with the thread.
struct AlternateStack {
  void* memory = nullptr;
  size_t size = 64 * 1024;
  AlternateStack() {
    memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
      memory = nullptr;
      return;
    }
    stack_t stack = {};
    stack.ss_sp = memory;
    stack.ss_size = size;
    sigaltstack(&stack, nullptr);
  }
  ~AlternateStack() {
    if (memory == nullptr) return;
    stack_t off = {};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(memory, size);
  }
};

void WatchForOverflow() {
  static const bool installed = [] {
    struct sigaction action = {};
    action.sa_sigaction = OnFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &gPreviousSegv);
    sigaction(SIGBUS, &action, &gPreviousBus);
    return true;
  }();
  (void)installed;
  thread_local AlternateStack alternate;
  (void)alternate;
}

// Stacks of ended fibers, kept for the next ones on the same OS thread: a tune or a chime thread
// starts at every few notes, and mapping, guarding and faulting in a fresh stack each time costs
// more than its whole life. Freed with the thread.
struct StackPool {
  static constexpr size_t kKept = 16;
  std::vector<ctx::stack_context> free;
  ~StackPool() {
    for (ctx::stack_context& stack : free) Unmap(stack);
  }
  static void Unmap(ctx::stack_context& stack) {
    void* base = static_cast<char*>(stack.sp) - stack.size;
    UnregisterGuard(reinterpret_cast<uintptr_t>(base));
    munmap(base, stack.size);
  }
};
thread_local StackPool tStacks;

// Boost.Context's stack allocator: the stack, and one page below it that faults. A fiber of a
// device takes a stack slot of the device's memory, so that snapshots hold it.
struct GuardedStack {
  const void** usableBottom;
  size_t* usableSize;
  int* slot;
  ctx::stack_context allocate() {
    const size_t page = PageSize();
    ctx::stack_context stack;
    Region* region = Region::Current();
    const int taken = region != nullptr ? region->AcquireStack() : -1;
    *slot = taken;
    if (taken >= 0) {
      static_assert(Region::kStackBytes == Fiber::kStackBytes);
      stack.size = Region::kStackBytes;
      stack.sp = static_cast<char*>(region->StackBottom(taken)) + Region::kStackBytes;
      *usableBottom = region->StackBottom(taken);
      *usableSize = Region::kStackBytes;
#ifdef LEAPWICK_ASAN
      __asan_unpoison_memory_region(*usableBottom, *usableSize);
#endif
      return stack;
    }
    if (!tStacks.free.empty()) {
      stack = tStacks.free.back();
      tStacks.free.pop_back();
    } else {
      const size_t total = (Fiber::kStackBytes + page - 1) / page * page + page;
      void* base = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (base == MAP_FAILED) throw std::bad_alloc();
      mprotect(base, page, PROT_NONE);
      RegisterGuard(reinterpret_cast<uintptr_t>(base));
      stack.size = total;
      stack.sp = static_cast<char*>(base) + total;
    }
    *usableBottom = static_cast<char*>(stack.sp) - stack.size + page;
    *usableSize = stack.size - page;
#ifdef LEAPWICK_ASAN
    // A kept stack may carry the poisoned frames its last fiber unwound through.
    __asan_unpoison_memory_region(*usableBottom, *usableSize);
#endif
    return stack;
  }
  void deallocate(ctx::stack_context& stack) noexcept {
    void* bottom = static_cast<char*>(stack.sp) - stack.size;
    if (Region* region = Region::Containing(bottom)) {
      region->ReleaseStack(region->SlotOf(bottom));
      return;
    }
    OutsideRegion host;  // the pool is the OS thread's, whatever device it steps
    if (tStacks.free.size() < StackPool::kKept) {
      tStacks.free.push_back(stack);
    } else {
      StackPool::Unmap(stack);
    }
  }
};

}  // namespace

// Where the stepping thread's stack lies, for the sanitizers to switch back to: the OS thread's,
// not the fiber's (whose record lies in the handheld's memory, the same in every process), and
// so are TSan's own fibers, kept beside it by the record they belong to.
thread_local const void* tCallerBottom = nullptr;
thread_local size_t tCallerSize = 0;
#ifdef LEAPWICK_TSAN
thread_local void* tTsanCaller = nullptr;
std::mutex gTsanFibersMutex;
std::unordered_map<const Fiber::State*, void*>* gTsanFibers = nullptr;
void*& TsanFiberOf(const Fiber::State* state) {
  std::lock_guard<std::mutex> lock(gTsanFibersMutex);
  OutsideRegion host;
  if (gTsanFibers == nullptr) gTsanFibers = new std::unordered_map<const Fiber::State*, void*>;
  return (*gTsanFibers)[state];
}
void ForgetTsanFiber(const Fiber::State* state) {
  std::lock_guard<std::mutex> lock(gTsanFibersMutex);
  if (gTsanFibers != nullptr) gTsanFibers->erase(state);
}
#endif

struct Fiber::State {
  std::function<void()> body;
  ctx::fiber self;    // suspended fiber, resumed by Resume
  ctx::fiber caller;  // the stepping thread's context while the fiber runs
  bool started = false;
  bool finished = false;
  // Where the fiber's own stack lies, for the sanitizers to switch to.
  const void* stackBottom = nullptr;
  size_t stackSize = 0;
  int slot = -1;  // its stack's slot in the device's memory, -1 for a stack of its own

  // Around each switch: tell the sanitizers which stack the code runs on next.
  void LeaveFor(const void* bottom, size_t size, void** fake, [[maybe_unused]] void* tsanTo) {
#ifdef LEAPWICK_ASAN
    __sanitizer_start_switch_fiber(fake, bottom, size);
#else
    (void)bottom, (void)size, (void)fake;
#endif
#ifdef LEAPWICK_TSAN
    __tsan_switch_to_fiber(tsanTo, 0);
#endif
  }
  void Arrived(void* fake, const void** bottomFrom, size_t* sizeFrom) {
#ifdef LEAPWICK_ASAN
    __sanitizer_finish_switch_fiber(fake, bottomFrom, sizeFrom);
#else
    (void)fake, (void)bottomFrom, (void)sizeFrom;
#endif
  }
};

Fiber::Fiber(std::function<void()> body) : state_(std::make_unique<State>()) {
  state_->body = std::move(body);
}

Fiber::~Fiber() {
  // Its stack is made at the first Resume, so a fiber that never ran has none.
#ifdef LEAPWICK_TSAN
  if (void*& fiber = TsanFiberOf(state_.get()); fiber != nullptr) __tsan_destroy_fiber(fiber);
  ForgetTsanFiber(state_.get());
#endif
}

bool Fiber::Finished() const {
  return state_->finished;
}

bool Fiber::LibraryUnwinding() {
  try {
    throw;
  } catch (const ctx::detail::forced_unwind&) {
    return true;
  } catch (...) {
    return false;
  }
}

void Fiber::Resume() {
  State& s = *state_;
  if (s.finished) return;
  WatchForOverflow();
  if (!s.started) {
    s.started = true;
    GuardedStack allocator{&s.stackBottom, &s.stackSize, &s.slot};
    s.self = ctx::fiber(std::allocator_arg, allocator, [&s](ctx::fiber&& caller) {
      s.caller = std::move(caller);
      s.Arrived(nullptr, &tCallerBottom, &tCallerSize);
      if (s.body) s.body();
      s.body = nullptr;  // what it captured goes while the stack still stands
      s.finished = true;
      s.LeaveFor(tCallerBottom, tCallerSize, nullptr,
#ifdef LEAPWICK_TSAN
                 tTsanCaller
#else
                 nullptr
#endif
      );
      return std::move(s.caller);
    });
#ifdef LEAPWICK_TSAN
    TsanFiberOf(&s) = __tsan_create_fiber(0);
#endif
  }
#ifdef LEAPWICK_TSAN
  tTsanCaller = __tsan_get_current_fiber();
  void* to = TsanFiberOf(&s);
#else
  void* to = nullptr;
#endif
  void* fake = nullptr;
  s.LeaveFor(s.stackBottom, s.stackSize, &fake, to);
  s.self = std::move(s.self).resume();
  s.Arrived(fake, nullptr, nullptr);
}

void Fiber::Suspend() {
  State& s = *state_;
  // What a snapshot keeps of the stack, and what the state's hash reads: from this frame up.
  if (s.slot >= 0) {
    if (Region* region = Region::Containing(s.stackBottom))
      region->NoteStackLive(s.slot, __builtin_frame_address(0));
  }
  void* fake = nullptr;
#ifdef LEAPWICK_TSAN
  void* to = tTsanCaller;
#else
  void* to = nullptr;
#endif
  s.LeaveFor(tCallerBottom, tCallerSize, &fake, to);
  s.caller = std::move(s.caller).resume();
  s.Arrived(fake, &tCallerBottom, &tCallerSize);
}

}  // namespace device
#endif  // __EMSCRIPTEN__
