// The device's one CPU: handed between OS threads in the order they became runnable, and the
// life of a device thread from its first turn to its reaping.
#include <algorithm>
#include <cstdio>
#include <exception>

#include "platform/device/device_impl.h"
#include "platform/device/device_state.h"

namespace device {

namespace {

thread_local DeviceImpl::Thread* tSelf = nullptr;
thread_local DeviceImpl* tDevice = nullptr;

}  // namespace

DeviceImpl::Thread* DeviceImpl::Self() const {
  return tDevice == this ? tSelf : nullptr;
}

bool DeviceImpl::Idle() const {
  return cpu_ == nullptr && ready_.empty();
}

void DeviceImpl::Dispatch() {
  // Nothing runs while an instant is being handled, so every thread sees all of it at once.
  if (cpu_ != nullptr || ready_.empty() || poweringOff_ || processing_) return;
  cpu_ = ready_.front();
  ready_.pop_front();
  cpu_->wake->release();
}

void DeviceImpl::MakeReady(Thread* thread) {
  thread->waitingForMessage = false;
  thread->sleeping = false;
  ready_.push_back(thread);
}

void DeviceImpl::WaitForCpu(std::unique_lock<std::mutex>& lock, Thread* self) {
  while (cpu_ != self) {
    lock.unlock();
    self->wake->acquire();
    lock.lock();
  }
  UnwindIfKilled(*self);
}

void DeviceImpl::GiveUpCpu(std::unique_lock<std::mutex>& lock, Thread* self) {
  cpu_ = nullptr;
  Thread* next = nullptr;
  if (!ready_.empty() && !poweringOff_ && !processing_) {
    next = ready_.front();
    ready_.pop_front();
    cpu_ = next;
  }
  // Wake the next thread (or the clock) only after letting go of the mutex, so that it does not
  // wake up just to wait for it. From then on `next` may run to its end and be reaped: only its
  // semaphore, held here, is touched.
  std::shared_ptr<Thread::Wake> wake = next != nullptr ? next->wake : nullptr;
  lock.unlock();
  if (wake != nullptr) {
    wake->release();
    wake.reset();
  } else {
    idleCount_.fetch_add(1, std::memory_order_release);
    idle_.notify_all();
    clock_.notify_all();
  }
  self->wake->acquire();
  lock.lock();
  WaitForCpu(lock, self);
}

DeviceImpl::Thread* DeviceImpl::NewThread(std::function<void()> body, int32_t applicationId,
                                          int32_t stackSize) {
  auto owned = std::make_unique<Thread>();
  Thread* thread = owned.get();
  thread->id = nextThreadId_++;
  thread->applicationId = applicationId;
  thread->stackSize = stackSize;
  thread->body = std::move(body);
  threads_.push_back(std::move(owned));
  thread->os = std::thread([this, thread] { ThreadMain(thread); });
  if (poweringOff_) {
    thread->killed = true;  // born during power-off: ends at its first turn
  } else {
    ready_.push_back(thread);
  }
  return thread;
}

void DeviceImpl::ReportEndedByException(std::unique_lock<std::mutex>& lock, const Thread& thread,
                                        const char* what) {
  // Named by the process name its application gave (RimSetPID), which says whose thread it was.
  lock.lock();
  const std::string name = thread.applicationId == kHomeScreen
                               ? homeProcessName_
                               : ApplicationOf(thread.applicationId).processName;
  lock.unlock();
  const std::string whose = name.empty() ? std::string() : " of " + name;
  std::fprintf(stderr, "leapwick: device thread %d%s ended by an exception%s%s\n", thread.id,
               whose.c_str(), what != nullptr ? ": " : "", what != nullptr ? what : "");
}

void DeviceImpl::ThreadMain(Thread* thread) {
  tSelf = thread;
  tDevice = this;
  std::unique_lock<std::mutex> lock(mutex_);
  while (cpu_ != thread) {
    lock.unlock();
    thread->wake->acquire();
    lock.lock();
  }
  if (!thread->killed) {
    lock.unlock();
    try {
      thread->body();
    } catch (const ThreadKill&) {
    } catch (const std::exception& e) {
      ReportEndedByException(lock, *thread, e.what());
    } catch (...) {
      ReportEndedByException(lock, *thread, nullptr);
    }
    lock.lock();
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
  if (cpu_ == thread) {
    cpu_ = nullptr;
    Dispatch();
  }
  idleCount_.fetch_add(1, std::memory_order_release);
  idle_.notify_all();
  clock_.notify_all();
}

void DeviceImpl::ReapFinished(std::vector<std::thread>& joinable) {
  for (auto it = threads_.begin(); it != threads_.end();) {
    if ((*it)->finished) {
      joinable.push_back(std::move((*it)->os));
      it = threads_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace device
