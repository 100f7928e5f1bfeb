// The device core: one CPU handed between OS threads in FIFO order, the clock that jumps (or,
// in real mode, waits) to the next event, per-thread queues, timers, the speaker log,
// applications with surfaces of their own, and power-off that unwinds and joins every thread.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <sched.h>
#include <semaphore>

#include "platform/device/device_impl.h"
#include "platform/device/module_loader.h"

namespace device {

namespace {

// Thrown through a thread that must end (RimTerminateThread, power-off); only ThreadMain
// catches it.
struct ThreadKill {};

std::atomic<DeviceImpl*> gDevice{nullptr};
std::atomic<FirstRecordFunction> gFirstRecord{nullptr};
std::mutex gPowerMutex;  // one device on at a time

thread_local DeviceImpl::Thread* tSelf = nullptr;
thread_local DeviceImpl* tDevice = nullptr;

constexpr int32_t kMaxSurfaceBytes = 160 * 20;

// The CPUs this process may run on (its affinity, as taskset or a container sets it).
int CpusToRunOn() {
#ifdef __EMSCRIPTEN__
  return 2;  // workers, each with a core of its own
#else
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 2;
  return CPU_COUNT(&set);
#endif
}

}  // namespace

struct DeviceImpl::Thread {
  using Wake = std::counting_semaphore<1024>;
  int32_t id = 0;
  int32_t applicationId = kHomeScreen;
  int32_t stackSize = 0;  // as asked for; the OS thread gets the runtime's default, which is more
  std::function<void()> body;
  std::thread os;
  // Raised when the thread is given the CPU. A semaphore, not a condition variable: the waker
  // need not hold the device mutex, and a raise before the wait is not lost. Shared, because a
  // waker that has let go of the mutex may still be raising it when the thread has ended and
  // been reaped.
  std::shared_ptr<Wake> wake = std::make_shared<Wake>(0);
  struct Queued {
    Message message;
    uint64_t timerSerial;  // 0 unless a timer posted it
  };
  std::deque<Queued> queue;
  bool waitingForMessage = false;
  bool sleeping = false;
  int64_t wakeMs = 0;
  uint64_t blockOrder = 0;
  bool killed = false;
  bool finished = false;
};

struct DeviceImpl::Timer {
  Thread* owner = nullptr;
  int32_t id = 0;
  int64_t periodMs = 0;
  bool repeat = false;
  int64_t dueMs = 0;
  uint64_t serial = 0;
  bool queued = false;  // its last message is still in the owner's queue
};

struct DeviceImpl::Surface {
  Bitmap bitmap;
  uint8_t pixels[kMaxSurfaceBytes] = {};
  Surface(int32_t w, int32_t h)
      : bitmap(static_cast<uint16_t>(w), static_cast<uint16_t>(h), pixels) {}
  Surface(const Surface&) = delete;
};

struct DeviceImpl::Application {
  int32_t id = 0;
  std::string name;
  const Bitmap* icon = nullptr;
  RimThreadFunction entry = nullptr;
  int32_t stackSize = 0;
  bool started = false;
  Thread* mainThread = nullptr;
  std::unique_ptr<Surface> surface;
  const FontRecord* font = nullptr;
  std::string processName;
};

DeviceImpl* CurrentDevice() {
  return gDevice.load(std::memory_order_acquire);
}
void SetFirstRecordFunction(FirstRecordFunction function) {
  gFirstRecord.store(function);
}
FirstRecordFunction GetFirstRecordFunction() {
  return gFirstRecord.load();
}

DeviceImpl::DeviceImpl(DeviceConfig config)
    : config_(std::move(config)), homeSurface_(std::make_unique<Surface>(Width(), Height())) {}

DeviceImpl::~DeviceImpl() {
  PowerOff();
}

// ---------------------------------------------------------------------------------------------
// The CPU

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
  // A thread already unwinding (a destructor calling a service) must not throw again.
  if (self->killed && std::uncaught_exceptions() == 0) throw ThreadKill{};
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
      std::fprintf(stderr, "leapwick: device thread %d ended by an exception: %s\n", thread->id,
                   e.what());
    } catch (...) {
      std::fprintf(stderr, "leapwick: device thread %d ended by an exception\n", thread->id);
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

// ---------------------------------------------------------------------------------------------
// Power

void DeviceImpl::PresetRecord(const std::string& database, int32_t id, std::vector<uint8_t> data) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& entry : presets_) {
    if (entry.database == database && entry.id == id) {
      entry.data = std::move(data);
      return;
    }
  }
  presets_.push_back({database, id, std::move(data)});
}

bool DeviceImpl::PowerOn(std::function<void()> entry, int32_t stackSize, std::string* error) {
  {
    std::lock_guard<std::mutex> power(gPowerMutex);
    if (gDevice.load() != nullptr) {
      if (error != nullptr) *error = "another device is already on";
      return false;
    }
    gDevice.store(this, std::memory_order_release);
  }
  std::unique_lock<std::mutex> lock(mutex_);
  on_ = true;
  poweringOff_ = false;
  nowMs_ = 0;
  applications_.clear();
  front_ = kHomeScreen;
  homeThread_ = nullptr;
  std::memset(homeSurface_->pixels, 0, sizeof homeSurface_->pixels);
  tones_.clear();
  epoch_ = std::chrono::steady_clock::now();
  entryThread_ = NewThread(std::move(entry), kHomeScreen, stackSize);
  if (config_.clock == ClockMode::Real) {
    stopClock_ = false;
    clockThread_ = std::thread([this] { ClockLoop(); });
  } else {
    Dispatch();
    idle_.wait(lock, [this] { return Idle(); });
    // Threads that already ended (an entry that registers and returns) are joined at once.
    std::vector<std::thread> joinable;
    ReapFinished(joinable);
    lock.unlock();
    for (auto& t : joinable) t.join();
  }
  return true;
}

bool DeviceImpl::IsOn() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return on_;
}

void DeviceImpl::PowerOff() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!on_) return;
  if (clockThread_.joinable()) {
    stopClock_ = true;
    clock_.notify_all();
    lock.unlock();
    clockThread_.join();
    lock.lock();
  }
  // Let whatever runs reach its next blocking call (handing the CPU to no one else), then unwind
  // the threads one at a time, in the order they were made, each holding the CPU while its
  // destructors run.
  poweringOff_ = true;
  idle_.notify_all();
  idle_.wait(lock, [this] { return cpu_ == nullptr; });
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
    cpu_ = victim;
    victim->wake->release();
    idle_.wait(lock, [victim] { return victim->finished; });
  }
  std::vector<std::thread> joinable;
  ReapFinished(joinable);
  timers_.clear();
  inputs_.clear();
  on_ = false;
  lock.unlock();
  for (auto& t : joinable) t.join();
  std::lock_guard<std::mutex> power(gPowerMutex);
  gDevice.store(nullptr);
}

// ---------------------------------------------------------------------------------------------
// The clock

int64_t DeviceImpl::NextEventLocked() const {
  int64_t next = -1;
  auto consider = [&next](int64_t ms) {
    if (next < 0 || ms < next) next = ms;
  };
  for (const auto& timer : timers_) consider(timer->dueMs);
  for (const auto& thread : threads_) {
    if (thread->sleeping) consider(thread->wakeMs);
  }
  if (!inputs_.empty()) consider(inputs_.front().ms);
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
  while (!inputs_.empty() && inputs_.front().ms <= ms) {
    InputEvent event = inputs_.front().event;
    inputs_.pop_front();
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
      BringToFrontLocked(kHomeScreen);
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

void DeviceImpl::WaitIdle(std::unique_lock<std::mutex>& lock) {
  if (Idle() || poweringOff_) return;
  // Most instants settle within microseconds; watching the counter for a little while saves the
  // clock a sleep and a wake-up on each of them.
  // With one CPU to run on, watching would only keep the device's threads from running.
  static const bool severalCpus = CpusToRunOn() > 1;
  if (severalCpus) {
    const uint64_t seen = idleCount_.load(std::memory_order_acquire);
    lock.unlock();
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
    while (idleCount_.load(std::memory_order_acquire) == seen &&
           std::chrono::steady_clock::now() < until) {
    }
    lock.lock();
  }
  idle_.wait(lock, [this] { return Idle() || poweringOff_; });
}

void DeviceImpl::RunUntilMs(int64_t limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!on_ || config_.clock != ClockMode::Virtual) return;
  for (;;) {
    WaitIdle(lock);
    if (poweringOff_) return;
    const int64_t next = NextEventLocked();
    if (next < 0 || next > limit) break;
    ProcessInstant(std::max(next, nowMs_));
    Dispatch();
    ReportChange(lock);
  }
  nowMs_ = std::max(nowMs_, limit);
  std::vector<std::thread> joinable;
  ReapFinished(joinable);
  lock.unlock();
  for (auto& t : joinable) t.join();
}

int64_t DeviceImpl::WallMs() const {
  if (frozen_) return frozenAtMs_;
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               epoch_)
      .count();
}

void DeviceImpl::ClockLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  Dispatch();  // the entry thread
  while (!stopClock_) {
    if (!Idle() || frozen_) {
      clock_.wait(lock);
      continue;
    }
    const int64_t next = NextEventLocked();
    if (next < 0) {
      clock_.wait(lock);
      continue;
    }
    const int64_t wall = WallMs();
    if (next > wall) {
      clock_.wait_for(lock, std::chrono::milliseconds(next - wall));
      continue;  // woken early or on time: look again
    }
    ProcessInstant(std::max(next, nowMs_));
    Dispatch();
    ReportChange(lock);
    idle_.notify_all();  // an instant that woke no thread: a reader waiting for it goes on
  }
}

void DeviceImpl::PostInputAtMs(int64_t ms, const InputEvent& event) {
  std::lock_guard<std::mutex> lock(mutex_);
  ms = std::max(ms, nowMs_);
  PendingInput pending{ms, inputOrder_++, event};
  auto at =
      std::upper_bound(inputs_.begin(), inputs_.end(), pending,
                       [](const PendingInput& a, const PendingInput& b) { return a.ms < b.ms; });
  inputs_.insert(at, pending);
  clock_.notify_all();
}

void DeviceImpl::PostInput(const InputEvent& event) {
  int64_t base;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    base = config_.clock == ClockMode::Real ? std::max(WallMs(), nowMs_) : nowMs_;
  }
  PostInputAtMs((base / 10 + 1) * 10, event);
}

void DeviceImpl::SetFrozen(bool frozen) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (frozen == frozen_) return;
  if (frozen) {
    frozenAtMs_ = WallMs();
    frozen_ = true;
  } else {
    frozen_ = false;
    epoch_ = std::chrono::steady_clock::now() - std::chrono::milliseconds(frozenAtMs_);
  }
  clock_.notify_all();
}

int64_t DeviceImpl::NowMs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Device threads live at the instant being handled (code takes no device time); the host sees
  // the real clock move between instants.
  if (config_.clock == ClockMode::Real && on_ && Self() == nullptr) {
    return std::max(nowMs_, WallMs());
  }
  return nowMs_;
}

int64_t DeviceImpl::NextEventMs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return NextEventLocked();
}

// ---------------------------------------------------------------------------------------------
// Messages, timers, threads

void DeviceImpl::Post(Thread* thread, const Message& message, uint64_t timerSerial) {
  if (thread == nullptr || thread->finished) return;
  thread->queue.push_back({message, timerSerial});
  if (thread->waitingForMessage) MakeReady(thread);
}

void DeviceImpl::GetMessage(Message* message) {
  Thread* self = Self();
  std::unique_lock<std::mutex> lock(mutex_);
  if (self == nullptr) {
    if (message != nullptr) *message = Message{};
    return;
  }
  while (self->queue.empty()) {
    if (self->killed) {
      if (std::uncaught_exceptions() != 0) {
        if (message != nullptr) *message = Message{};
        return;
      }
      throw ThreadKill{};
    }
    self->waitingForMessage = true;
    self->blockOrder = blockOrder_++;
    GiveUpCpu(lock, self);
  }
  Thread::Queued queued = self->queue.front();
  self->queue.pop_front();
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
  std::lock_guard<std::mutex> lock(mutex_);
  // Setting a timer again restarts it; a message it already queued stays.
  std::erase_if(timers_,
                [&](const std::unique_ptr<Timer>& t) { return t->owner == self && t->id == id; });
  auto timer = std::make_unique<Timer>();
  timer->owner = self;
  timer->id = id;
  timer->periodMs = std::max<int64_t>(period, 1) * 10;  // a zero period would never let time pass
  timer->repeat = repeat != 0;
  timer->dueMs = nowMs_ + timer->periodMs;
  timer->serial = nextTimerSerial_++;
  timers_.push_back(std::move(timer));
  clock_.notify_all();
  return 1;
}

void DeviceImpl::KillTimer(int32_t id) {
  Thread* self = Self();
  if (self == nullptr) return;
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(timers_, [&](const std::unique_ptr<Timer>& t) {
    if (t->owner != self || t->id != id) return false;
    // "No more messages" includes one still waiting in the queue.
    std::erase_if(self->queue, [&](const Thread::Queued& q) { return q.timerSerial == t->serial; });
    return true;
  });
}

int32_t DeviceImpl::CreateThread(std::function<void()> body, int32_t stackSize) {
  Thread* self = Self();
  std::vector<std::thread> joinable;
  int32_t id;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!on_) return 0;
    ReapFinished(joinable);
    id = NewThread(std::move(body), self != nullptr ? self->applicationId : front_, stackSize)->id;
    if (self == nullptr) Dispatch();
  }
  for (auto& t : joinable) t.join();
  return id;
}

void DeviceImpl::TerminateThread() {
  if (Self() == nullptr) {
    std::fprintf(stderr, "leapwick: RimTerminateThread called outside a device thread\n");
    std::abort();
  }
  throw ThreadKill{};
}

void DeviceImpl::TaskYield() {
  Thread* self = Self();
  if (self == nullptr) return;
  std::unique_lock<std::mutex> lock(mutex_);
  if (self->killed) {
    if (std::uncaught_exceptions() != 0) return;
    throw ThreadKill{};
  }
  if (ready_.empty()) return;
  ready_.push_back(self);
  GiveUpCpu(lock, self);
}

void DeviceImpl::BlockUntil(Thread* self, int64_t wakeMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (self->killed) {
    if (std::uncaught_exceptions() != 0) return;
    throw ThreadKill{};
  }
  self->sleeping = true;
  self->wakeMs = wakeMs;
  self->blockOrder = blockOrder_++;
  GiveUpCpu(lock, self);
}

void DeviceImpl::Sleep(int32_t ticks) {
  Thread* self = Self();
  if (self == nullptr) return;
  if (ticks <= 0) {
    TaskYield();
    return;
  }
  int64_t now;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    now = nowMs_;
  }
  BlockUntil(self, now + static_cast<int64_t>(ticks) * 10);
}

void DeviceImpl::SpeakerBeep(int32_t frequency, int32_t length, int32_t volume, int32_t duty) {
  Thread* self = Self();
  if (length <= 0) return;
  int64_t start;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    start = nowMs_;
    tones_.push_back(
        {start, frequency, length, std::clamp(volume, 0, 100), std::clamp(duty, 0, 100)});
  }
  NotifyChange();
  if (self != nullptr) BlockUntil(self, start + length);
}

void DeviceImpl::SetPid(const PidRecord* record) {
  if (record == nullptr || record->name == nullptr) return;
  std::lock_guard<std::mutex> lock(mutex_);
  Thread* self = Self();
  const int32_t app = self != nullptr ? self->applicationId : front_;
  std::string name(record->name, strnlen(record->name, 64));
  if (app == kHomeScreen) {
    homeProcessName_ = name;
  } else {
    applications_[static_cast<size_t>(app - 1)]->processName = name;
  }
}

// ---------------------------------------------------------------------------------------------
// Display, speaker log, fonts

DeviceImpl::Surface& DeviceImpl::SurfaceOf(int32_t applicationId) {
  if (applicationId == kHomeScreen) return *homeSurface_;
  return *applications_[static_cast<size_t>(applicationId - 1)]->surface;
}

const DeviceImpl::Surface& DeviceImpl::SurfaceOf(int32_t applicationId) const {
  if (applicationId == kHomeScreen) return *homeSurface_;
  return *applications_[static_cast<size_t>(applicationId - 1)]->surface;
}

int32_t DeviceImpl::CallerApplication() const {
  Thread* self = Self();
  return self != nullptr ? self->applicationId : front_;
}

Bitmap* DeviceImpl::CallerSurface(bool* front) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int32_t app = CallerApplication();
  *front = app == front_;
  return &SurfaceOf(app).bitmap;
}

void DeviceImpl::DisplayChanged() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++displayChanges_;
  }
  NotifyChange();
}

void DeviceImpl::ReportChange(std::unique_lock<std::mutex>& lock) {
  if (!changeUnreported_) return;
  changeUnreported_ = false;
  lock.unlock();
  NotifyChange();
  lock.lock();
}

void DeviceImpl::NotifyChange() {
  std::shared_ptr<std::function<void()>> listener;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    listener = listener_;
  }
  if (listener && *listener) (*listener)();
}

void DeviceImpl::SetChangeListener(std::function<void()> listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  listener_ = std::make_shared<std::function<void()>>(std::move(listener));
}

uint64_t DeviceImpl::DisplayChanges() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return displayChanges_;
}

DisplayImage DeviceImpl::ReadDisplay() const {
  const Surface* front;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    front = &SurfaceOf(front_);
  }
  std::lock_guard<std::recursive_mutex> display(displayMutex_);
  const Surface& surface = *front;
  DisplayImage image;
  image.width = Width();
  image.height = Height();
  image.pixels.assign(surface.pixels, surface.pixels + surface.bitmap.ByteSize());
  return image;
}

DisplayImage DeviceImpl::ReadDisplayAtMs(int64_t ms, int32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  auto reached = [&] {
    if (!on_ || poweringOff_ || frozen_ || config_.clock != ClockMode::Real) return true;
    if (!Idle() || processing_) return false;
    const int64_t next = NextEventLocked();
    return next < 0 || next > ms;
  };
  while (!reached() && std::chrono::steady_clock::now() < until) {
    idle_.wait_for(lock, std::chrono::milliseconds(1));
  }
  // Still under the device's lock: with nothing running, no thread draws, and the clock cannot
  // start the next instant before the picture is taken.
  std::lock_guard<std::recursive_mutex> display(displayMutex_);
  const Surface& surface = SurfaceOf(front_);
  DisplayImage image;
  image.width = Width();
  image.height = Height();
  image.pixels.assign(surface.pixels, surface.pixels + surface.bitmap.ByteSize());
  return image;
}

std::vector<Tone> DeviceImpl::TonesSince(size_t from) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (from >= tones_.size()) return {};
  return {tones_.begin() + static_cast<std::ptrdiff_t>(from), tones_.end()};
}

size_t DeviceImpl::ToneCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tones_.size();
}

void DeviceImpl::SetDefaultFont(const FontRecord* font) {
  std::lock_guard<std::mutex> lock(mutex_);
  defaultFont_ = font;
}

const FontRecord* DeviceImpl::CallerFont() const {
  std::lock_guard<std::mutex> lock(mutex_);
  const int32_t app = CallerApplication();
  const FontRecord* font =
      app == kHomeScreen ? homeFont_ : applications_[static_cast<size_t>(app - 1)]->font;
  return font != nullptr ? font : defaultFont_;
}

void DeviceImpl::SetCallerFont(const FontRecord* font) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int32_t app = CallerApplication();
  if (app == kHomeScreen) {
    homeFont_ = font;
  } else {
    applications_[static_cast<size_t>(app - 1)]->font = font;
  }
}

// ---------------------------------------------------------------------------------------------
// Applications

int32_t DeviceImpl::RegisterApplication(const char* name, const Bitmap* icon,
                                        RimThreadFunction entry, int32_t stackSize) {
  int32_t id;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto application = std::make_unique<Application>();
    application->id = static_cast<int32_t>(applications_.size()) + 1;
    application->name = name != nullptr ? std::string(name, strnlen(name, 256)) : "";
    application->icon = icon;
    application->entry = entry;
    application->stackSize = stackSize;
    application->surface = std::make_unique<Surface>(Width(), Height());
    id = application->id;
    applications_.push_back(std::move(application));
    // Power-on opens the first application, as a user would, unless asked to stay home.
    if (id == 1 && !config_.startOnHome) {
      BringToFrontLocked(id);
      changeUnreported_ = false;  // reported below
    }
  }
  if (id == 1 && !config_.startOnHome) NotifyChange();
  return id;
}

std::vector<ApplicationInfo> DeviceImpl::Applications() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<ApplicationInfo> list;
  for (const auto& a : applications_) list.push_back({a->id, a->name, a->icon, a->started});
  return list;
}

void DeviceImpl::StartMainThread(Application& application) {
  application.started = true;
  RimThreadFunction entry = application.entry;
  application.mainThread = NewThread(
      [entry] {
        if (entry != nullptr) entry();
      },
      application.id, application.stackSize);
}

void DeviceImpl::BringToFrontLocked(int32_t applicationId) {
  if (applicationId < 0 || applicationId > static_cast<int32_t>(applications_.size())) return;
  if (applicationId == kHomeScreen) {
    if (homeMain_ != nullptr && homeThread_ == nullptr) {
      homeThread_ = NewThread(homeMain_, kHomeScreen, 0);
    }
  } else {
    Application& application = *applications_[static_cast<size_t>(applicationId - 1)];
    if (application.mainThread == nullptr) StartMainThread(application);
  }
  if (front_ != applicationId) {
    front_ = applicationId;
    ++displayChanges_;
    changeUnreported_ = true;
  }
  if (Self() == nullptr) Dispatch();
}

void DeviceImpl::BringToFront(int32_t applicationId) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    BringToFrontLocked(applicationId);
    changeUnreported_ = false;  // reported here and now
  }
  NotifyChange();
}

int32_t DeviceImpl::FrontApplication() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return front_;
}

void DeviceImpl::SetHomeScreen(RimThreadFunction main) {
  std::lock_guard<std::mutex> lock(mutex_);
  homeMain_ = main;
  if (front_ == kHomeScreen && homeThread_ == nullptr && main != nullptr && on_) {
    homeThread_ = NewThread(main, kHomeScreen, 0);
    if (Self() == nullptr) Dispatch();
  }
}

DeviceImpl::Thread* DeviceImpl::MainThreadOf(int32_t applicationId) const {
  if (applicationId == kHomeScreen) return homeThread_ != nullptr ? homeThread_ : entryThread_;
  if (applicationId < 1 || applicationId > static_cast<int32_t>(applications_.size())) {
    return nullptr;
  }
  return applications_[static_cast<size_t>(applicationId - 1)]->mainThread;
}

void DeviceImpl::PostToThread(int32_t threadId, const Message& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& thread : threads_) {
    if (thread->id == threadId) Post(thread.get(), message, 0);
  }
  if (Self() == nullptr) Dispatch();
}

// ---------------------------------------------------------------------------------------------
// Device: the host's handle

Device::Device(DeviceConfig config) : impl_(std::make_unique<DeviceImpl>(std::move(config))) {}
Device::~Device() {
  impl_->PowerOff();
}
const DeviceConfig& Device::Config() const {
  return impl_->Config();
}
void Device::PresetRecord(const std::string& database, int32_t id, std::vector<uint8_t> data) {
  impl_->PresetRecord(database, id, std::move(data));
}
bool Device::PowerOn(const RimHeader* module, std::string* error) {
  LoadedModule loaded;
  std::string why;
  if (!LoadModule(module, &loaded, &why)) {
    if (error != nullptr) *error = why;
    return false;
  }
  RimThreadFunction entry = loaded.entry;
  return impl_->PowerOn([entry] { entry(); }, loaded.stackSize, error);
}
bool Device::PowerOnWithEntry(std::function<void()> entry) {
  return impl_->PowerOn(std::move(entry), 0, nullptr);
}
void Device::PowerOff() {
  impl_->PowerOff();
}
bool Device::IsOn() const {
  return impl_->IsOn();
}
void Device::RunUntilTick(int64_t tick) {
  impl_->RunUntilMs(tick * 10);
}
void Device::PostInputAtTick(int64_t tick, const InputEvent& event) {
  impl_->PostInputAtMs(tick * 10, event);
}
void Device::PostInput(const InputEvent& event) {
  impl_->PostInput(event);
}
void Device::SetFrozen(bool frozen) {
  impl_->SetFrozen(frozen);
}
int64_t Device::NowMs() const {
  return impl_->NowMs();
}
int64_t Device::NextEventMs() const {
  return impl_->NextEventMs();
}
uint64_t Device::DisplayChanges() const {
  return impl_->DisplayChanges();
}
DisplayImage Device::ReadDisplay() const {
  return impl_->ReadDisplay();
}

DisplayImage Device::ReadDisplayAtTick(int64_t tick, int32_t timeoutMs) {
  return impl_->ReadDisplayAtMs(tick * 10, timeoutMs);
}
std::vector<Tone> Device::TonesSince(size_t from) const {
  return impl_->TonesSince(from);
}
size_t Device::ToneCount() const {
  return impl_->ToneCount();
}
void Device::SetChangeListener(std::function<void()> listener) {
  impl_->SetChangeListener(std::move(listener));
}
void Device::SetFont(const FontRecord* font) {
  impl_->SetDefaultFont(font);
}

}  // namespace device
