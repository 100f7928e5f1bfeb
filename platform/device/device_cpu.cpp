// The device's one CPU: runnable threads, each a fiber, run one at a time in the order they
// became runnable, on the OS thread that steps the device; and a thread's life from its first
// turn to its end.
#include <algorithm>
#include <cstdio>
#include <exception>

#include "platform/device/device_impl.h"
#include "platform/device/device_state.h"
#include "platform/device/region.h"

namespace device {

namespace {

// The device whose instant this OS thread is handling, if any: the services reach it. It belongs
// to the OS thread, not to a fiber: every fiber of a device runs on the thread stepping it.
thread_local DeviceImpl* tStepping = nullptr;

}  // namespace

DeviceImpl* SteppingDevice() {
  return tStepping;
}

DeviceImpl::StepScope::StepScope(DeviceImpl* device)
    : previous_(tStepping), previousRegion_(Region::Current()) {
  tStepping = device;
  if (device != nullptr) Region::Scope::Enter(device->region_);
}
DeviceImpl::StepScope::~StepScope() {
  tStepping = previous_;
  Region::Scope::Enter(previousRegion_);
}

bool DeviceImpl::Stepping() const {
  return tStepping == this;
}

DeviceImpl::Thread* DeviceImpl::Self() const {
  return current_;
}

void DeviceImpl::MakeReady(Thread* thread) {
  thread->waitingForMessage = false;
  thread->sleeping = false;
  ready_.push_back(thread);
}

void DeviceImpl::RunReady() {
  // Nothing runs while an instant is being handled, so every thread sees all of it at once.
  while (!ready_.empty() && !processing_ && !poweringOff_) {
    Thread* next = ready_.front();
    ready_.pop_front();
    RunThread(next);
  }
  ReapFinished();
}

void DeviceImpl::RunThread(Thread* thread) {
  current_ = thread;
  thread->fiber->Resume();
  current_ = nullptr;
}

void DeviceImpl::GiveUpCpu(Thread* self) {
  self->fiber->Suspend();
  UnwindIfKilled(*self);
}

DeviceImpl::Thread* DeviceImpl::NewThread(std::function<void()> body, int32_t applicationId,
                                          int32_t stackSize) {
  auto owned = std::make_unique<Thread>();
  Thread* thread = owned.get();
  thread->id = nextThreadId_++;
  thread->applicationId = applicationId;
  thread->stackSize = stackSize;
  thread->body = std::move(body);
  thread->fiber = std::make_unique<Fiber>([this, thread] { ThreadMain(thread); });
  threads_.push_back(std::move(owned));
  if (poweringOff_) {
    thread->killed = true;  // born during power-off: ends at its first turn
  } else {
    ready_.push_back(thread);
  }
  return thread;
}

void DeviceImpl::ReportEndedByException(const Thread& thread, const char* what) {
  // Named by the process name its application gave (RimSetPID), which says whose thread it was.
  const std::string name = thread.applicationId == kHomeScreen
                               ? homeProcessName_
                               : ApplicationOf(thread.applicationId).processName;
  const std::string whose = name.empty() ? std::string() : " of " + name;
  std::fprintf(stderr, "leapwick: device thread %d%s ended by an exception%s%s\n", thread.id,
               whose.c_str(), what != nullptr ? ": " : "", what != nullptr ? what : "");
}

void DeviceImpl::ThreadMain(Thread* thread) {
  if (!thread->killed) {
    try {
      thread->body();
    } catch (const ThreadKill&) {
    } catch (const std::exception& e) {
      ReportEndedByException(*thread, e.what());
    } catch (...) {
      if (Fiber::LibraryUnwinding()) throw;
      ReportEndedByException(*thread, nullptr);
    }
  }
  thread->finished = true;
  thread->waitingForMessage = false;
  thread->sleeping = false;
  std::erase_if(timers_, [thread](const std::unique_ptr<Timer>& t) { return t->owner == thread; });
  for (auto& application : applications_) {
    if (application->mainThread == thread) application->mainThread = nullptr;
  }
  if (homeThread_ == thread) homeThread_ = nullptr;
  if (entryThread_ == thread) entryThread_ = nullptr;
}

void DeviceImpl::ReapFinished() {
  std::erase_if(threads_, [](const std::unique_ptr<Thread>& t) { return t->finished; });
}

void DeviceImpl::KillEveryThread() {
  // Unwind the threads one at a time, in the order they were made, each holding the CPU while
  // its destructors run; threads they make meanwhile end at their first turn.
  poweringOff_ = true;
  ready_.clear();
  for (;;) {
    Thread* victim = nullptr;
    for (auto& t : threads_) {
      if (!t->finished) {
        victim = t.get();
        break;
      }
    }
    if (victim == nullptr) break;
    victim->killed = true;
    RunThread(victim);
  }
  ReapFinished();
}

}  // namespace device
