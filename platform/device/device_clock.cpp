// The device clock: an instant's events in their fixed order, the step that jumps from event to
// event up to the instant the host asks for, and host input stamped with its time.
#include <algorithm>

#include "platform/device/device_impl.h"
#include "platform/device/device_state.h"
#include "platform/device/region.h"

namespace device {

int64_t DeviceImpl::NextEvent() const {
  int64_t next = -1;
  auto consider = [&next](int64_t ms) {
    if (next < 0 || ms < next) next = ms;
  };
  for (const auto& timer : timers_) consider(timer->dueMs);
  for (const auto& thread : threads_) {
    if (thread->sleeping) consider(thread->wakeMs);
  }
  if (!Out().inputs.empty()) consider(Out().inputs.front().ms);
  return next;
}

void DeviceImpl::ProcessInstant(int64_t ms) {
  nowMs_ = ms;
  processing_ = true;
  // 1. Timers, in the order they were set.
  std::vector<Timer*> due;
  for (const auto& timer : timers_) {
    if (timer->dueMs <= ms) due.push_back(timer.get());
  }
  std::sort(due.begin(), due.end(), [](Timer* a, Timer* b) { return a->serial < b->serial; });
  for (Timer* timer : due) {
    if (!timer->queued || !timer->repeat) {
      Message message;
      message.device = kDeviceTimer;
      message.event = kEventTimerExpired;
      message.subMessage = timer->id;
      timer->queued = true;
      Post(timer->owner, message, timer->serial);
    }
    if (timer->repeat) {
      while (timer->dueMs <= ms) timer->dueMs += timer->periodMs;
    }
  }
  std::erase_if(timers_,
                [ms](const std::unique_ptr<Timer>& t) { return !t->repeat && t->dueMs <= ms; });
  // 2. Sleepers (and callers of a finished tone), in the order they went to sleep.
  std::vector<Thread*> waking;
  for (const auto& thread : threads_) {
    if (thread->sleeping && thread->wakeMs <= ms) waking.push_back(thread.get());
  }
  std::sort(waking.begin(), waking.end(),
            [](Thread* a, Thread* b) { return a->blockOrder < b->blockOrder; });
  for (Thread* thread : waking) MakeReady(thread);
  // 3. Host input stamped for this instant, in the order it was posted.
  auto& inputs = Out().inputs;
  while (!inputs.empty() && inputs.front().ms <= ms) {
    InputEvent event = inputs.front().event;
    inputs.pop_front();
    DeliverInput(event);
  }
  processing_ = false;
}

void DeviceImpl::DeliverInput(const InputEvent& event) {
  if (event.kind == InputKind::Home) {
    if (front_ != kHomeScreen) {
      Message leave;
      leave.device = kDeviceLeavePlay;
      if (Thread* main = MainThreadOf(front_)) Post(main, leave, 0);
      BringToFront(kHomeScreen);
    }
    return;
  }
  Message message;
  message.device = kDeviceKeypad;
  switch (event.kind) {
    case InputKind::RollDown:
      message.event = kEventWheelDown;
      break;
    case InputKind::RollUp:
      message.event = kEventWheelUp;
      break;
    case InputKind::Click:
      message.event = kEventWheelClick;
      break;
    case InputKind::Key:
      message.event = kEventKeyDown;
      message.subMessage = event.character;
      break;
    case InputKind::Home:
      break;
  }
  if (Thread* main = MainThreadOf(front_)) Post(main, message, 0);
}

void DeviceImpl::RunUntilMs(int64_t limit) {
  if (!on_ || Stepping()) return;
  StepScope stepping(this);
  for (;;) {
    RunReady();
    if (poweringOff_) return;
    const int64_t next = NextEvent();
    if (next < 0 || next > limit) break;
    ProcessInstant(std::max(next, nowMs_));
  }
  nowMs_ = std::max(nowMs_, limit);
}

void DeviceImpl::PostInputAtMs(int64_t ms, const InputEvent& event) {
  ms = std::max(ms, nowMs_);
  OutsideRegion outside;
  auto& inputs = Out().inputs;
  PendingInput pending{ms, Out().inputOrder++, event};
  auto at =
      std::upper_bound(inputs.begin(), inputs.end(), pending,
                       [](const PendingInput& a, const PendingInput& b) { return a.ms < b.ms; });
  inputs.insert(at, pending);
}

int64_t DeviceImpl::NowMs() const {
  return nowMs_;  // code takes no device time: threads see the instant being handled
}

int64_t DeviceImpl::NextEventMs() const {
  return NextEvent();
}

}  // namespace device
