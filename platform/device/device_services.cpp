// The services a device thread calls: messages, timers, threads, sleeping and the speaker; the
// blocking ones give up the CPU.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/device/device_impl.h"
#include "platform/device/device_state.h"
#include "platform/device/region.h"

namespace device {

// A null or finished thread drops the message silently. A timerSerial of 0 marks a message that no
// timer posted.
void DeviceImpl::Post(Thread* thread, const Message& message, uint64_t timerSerial) {
  if (thread == nullptr || thread->finished) return;
  thread->queue.push_back({message, 0, timerSerial});
  if (thread->waitingForMessage) MakeReady(thread);
}

// Returns the address of the word inside the thread's own record, so each thread reads and writes
// its own; null outside a device thread.
uint32_t* DeviceImpl::ThreadWord() {
  Thread* self = Self();
  return self != nullptr ? &self->word : nullptr;
}

void DeviceImpl::GetMessage(Message* message) {
  Thread* self = Self();
  if (self == nullptr) {
    if (message != nullptr) *message = Message{};
    return;
  }
  // The queue is checked again after every wake, so front() below never runs on an empty queue,
  // and a kill that came while blocked is noticed before blocking again.
  while (self->queue.empty()) {
    // For a killed thread this normally throws; it returns true only when an exception is already
    // in flight, and the caller then gets a blank message instead of blocking.
    if (UnwindIfKilled(*self)) {
      if (message != nullptr) *message = Message{};
      return;
    }
    self->waitingForMessage = true;
    self->blockOrder = blockOrder_++;
    GiveUpCpu(self);
  }
  Thread::Queued queued = self->queue.front();
  self->queue.pop_front();
  // Matching by serial rather than id keeps a message left over from a replaced timer from
  // clearing the new timer's queued flag.
  if (queued.timerSerial != 0) {
    for (auto& timer : timers_) {
      if (timer->serial == queued.timerSerial) timer->queued = false;
    }
  }
  if (message != nullptr) *message = queued.message;
}

int32_t DeviceImpl::SetTimer(int32_t id, int32_t period, int32_t repeat) {
  Thread* self = Self();
  if (self == nullptr) return 0;
  // Setting a timer again restarts it; a message it already queued stays.
  std::erase_if(timers_,
                [&](const std::unique_ptr<Timer>& t) { return t->owner == self && t->id == id; });
  auto timer = std::make_unique<Timer>();
  timer->owner = self;
  timer->id = id;
  // Periods count in units of 10 ms: 5 gives 50 ms, while 0 or a negative value gives 10 ms.
  // Widening to 64 bits first keeps the product from overflowing.
  timer->periodMs = std::max<int64_t>(period, 1) * 10;  // a zero period would never let time pass
  timer->repeat = repeat != 0;
  timer->dueMs = nowMs_ + timer->periodMs;
  timer->serial = nextTimerSerial_++;
  timers_.push_back(std::move(timer));
  return 1;
}

void DeviceImpl::KillTimer(int32_t id) {
  Thread* self = Self();
  if (self == nullptr) return;
  std::erase_if(timers_, [&](const std::unique_ptr<Timer>& t) {
    // Ids are per thread, so another thread's timer with the same id stays.
    if (t->owner != self || t->id != id) return false;
    // "No more messages" includes one still waiting in the queue.
    std::erase_if(self->queue, [&](const Thread::Queued& q) { return q.timerSerial == t->serial; });
    return true;
  });
}

// The new thread joins its creator's application, or the front one when called from outside a
// device thread. Returns 0 while the device is off.
int32_t DeviceImpl::CreateThread(std::function<void()> body, int32_t stackSize) {
  Thread* self = Self();
  if (!on_) return 0;
  return NewThread(std::move(body), self != nullptr ? self->applicationId : front_, stackSize)->id;
}

void DeviceImpl::TerminateThread() {
  if (Self() == nullptr) {
    std::fprintf(stderr, "leapwick: RimTerminateThread called outside a device thread\n");
    std::abort();
  }
  // Ending by exception runs the destructors on the thread's stack on the way to ThreadMain.
  throw ThreadKill{};
}

void DeviceImpl::TaskYield() {
  Thread* self = Self();
  if (self == nullptr) return;
  if (UnwindIfKilled(*self)) return;
  if (ready_.empty()) return;
  // Joining at the back lets the threads that are already ready go first.
  ready_.push_back(self);
  GiveUpCpu(self);
}

void DeviceImpl::BlockUntil(Thread* self, int64_t wakeMs) {
  if (UnwindIfKilled(*self)) return;
  self->sleeping = true;
  self->wakeMs = wakeMs;
  self->blockOrder = blockOrder_++;
  GiveUpCpu(self);
}

void DeviceImpl::Sleep(int32_t ticks) {
  Thread* self = Self();
  if (self == nullptr) return;
  if (ticks <= 0) {
    TaskYield();
    return;
  }
  // A tick is 10 ms, so 3 ticks at time 1000 wake at 1030.
  BlockUntil(self, nowMs_ + static_cast<int64_t>(ticks) * 10);
}

void DeviceImpl::SpeakerBeep(int32_t frequency, int32_t length, int32_t volume, int32_t duty) {
  Thread* self = Self();
  if (length <= 0) return;
  {
    OutsideRegion outside;  // the log is the host's to read, and grows with the whole history
    Out().tones.push_back(
        {nowMs_, frequency, length, std::clamp(volume, 0, 100), std::clamp(duty, 0, 100)});
  }
  // Here length is in milliseconds, not ticks: 250 at time 1000 blocks until 1250. The tone is
  // logged first, so it carries its start time.
  if (self != nullptr) BlockUntil(self, nowMs_ + length);
}

void DeviceImpl::MarkRun(RunMark mark, int32_t level) {
  OutsideRegion outside;
  Out().runMarks.push_back({nowMs_, mark, level});
}

void DeviceImpl::SetPid(const PidRecord* record) {
  if (record == nullptr || record->name == nullptr) return;
  Thread* self = Self();
  const int32_t app = self != nullptr ? self->applicationId : front_;
  // Reads at most 64 bytes, so a longer name is cut there.
  std::string name(record->name, strnlen(record->name, 64));
  if (app == kHomeScreen) {
    homeProcessName_ = name;
  } else {
    ApplicationOf(app).processName = name;
  }
}

}  // namespace device
