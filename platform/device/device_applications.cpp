// Applications: registering, bringing one (or the home screen) to the front, starting main
// threads, posting to them, and what the host can see of them (a game's timer, the state at
// rest).
#include <algorithm>
#include <cstring>

#include "platform/device/device_impl.h"
#include "platform/device/device_state.h"

namespace device {

int32_t DeviceImpl::RegisterApplication(const char* name, const Bitmap* icon,
                                        RimThreadFunction entry, int32_t stackSize) {
  // Ids are 1-based positions in applications_: with two registered, the next gets 3. Id 0 stays
  // free for kHomeScreen, and the range checks below rely on the ids having no gaps.
  auto application = std::make_unique<Application>();
  application->id = static_cast<int32_t>(applications_.size()) + 1;
  // A null name becomes empty, and at most 256 bytes are read, even if no terminator follows.
  application->name = name != nullptr ? std::string(name, strnlen(name, 256)) : "";
  application->icon = icon;
  application->entry = entry;
  application->stackSize = stackSize;
  application->surface = std::make_unique<Surface>(Width(), Height());
  // Read before the move below, which leaves `application` null.
  const int32_t id = application->id;
  applications_.push_back(std::move(application));
  // Power-on opens the first application, as a user would, unless asked to stay home.
  if (id == 1 && !config_.startOnHome) BringToFront(id);
  return id;
}

std::vector<ApplicationInfo> DeviceImpl::Applications() const {
  std::vector<ApplicationInfo> list;
  for (const auto& a : applications_) list.push_back({a->id, a->name, a->icon, a->started});
  return list;
}

// Only queues the thread: NewThread puts it at the back of ready_, and `entry` runs once RunReady
// reaches it. With a null entry the thread ends at its first turn.
void DeviceImpl::StartMainThread(Application& application) {
  // Stays true after the main thread ends, whereas ThreadMain then sets mainThread back to null.
  application.started = true;
  RimThreadFunction entry = application.entry;
  application.mainThread = NewThread(
      [entry] {
        if (entry != nullptr) entry();
      },
      application.id, application.stackSize);
}

void DeviceImpl::BringToFront(int32_t applicationId) {
  // Unknown ids are ignored: with two applications, -1 and 3 return here, while 0 to 2 go on.
  if (applicationId < 0 || applicationId > static_cast<int32_t>(applications_.size())) return;
  if (applicationId == kHomeScreen) {
    // Without a homeMain_ the home screen still comes to the front, just with no thread;
    // SetHomeScreen can start one later.
    if (homeMain_ != nullptr && homeThread_ == nullptr) {
      homeThread_ = NewThread(homeMain_, kHomeScreen, 0);
    }
  } else {
    Application& application = ApplicationOf(applicationId);
    // Null before the first start and again after the thread has ended, so coming to the front
    // then runs the entry anew.
    if (application.mainThread == nullptr) StartMainThread(application);
  }
  // Another surface now shows, which counts as a display change even if nothing was drawn.
  if (front_ != applicationId) {
    front_ = applicationId;
    ++displayChanges_;
  }
}

int32_t DeviceImpl::FrontApplication() const {
  return front_;
}

void DeviceImpl::SetHomeScreen(RimThreadFunction main) {
  homeMain_ = main;
  // In the other cases BringToFront starts the thread later. A home thread already running keeps
  // its old function.
  if (front_ == kHomeScreen && homeThread_ == nullptr && main != nullptr && on_) {
    homeThread_ = NewThread(main, kHomeScreen, 0);
  }
}

DeviceImpl::Thread* DeviceImpl::MainThreadOf(int32_t applicationId) const {
  // The entry thread stands in while there is no home thread. ThreadMain clears both pointers, so
  // callers must expect null here too.
  if (applicationId == kHomeScreen) return homeThread_ != nullptr ? homeThread_ : entryThread_;
  if (applicationId < 1 || applicationId > static_cast<int32_t>(applications_.size())) {
    return nullptr;
  }
  return ApplicationOf(applicationId).mainThread;
}

void DeviceImpl::PostToThread(int32_t threadId, const Message& message) {
  for (auto& thread : threads_) {
    // An id that matches no thread drops the message. The 0 says that no timer sent it.
    if (thread->id == threadId) Post(thread.get(), message, 0);
  }
}

bool DeviceImpl::FrontTimerRunning() const {
  const Thread* main = MainThreadOf(front_);
  if (main == nullptr) return false;
  return std::any_of(timers_.begin(), timers_.end(), [main](const std::unique_ptr<Timer>& t) {
    // One-shot timers don't count, nor do those owned by the application's other threads.
    return t->owner == main && t->repeat;
  });
}

Device::Rest DeviceImpl::AtRest() const {
  Device::Rest rest;
  rest.front = front_;
  for (const auto& thread : threads_) {
    // Finished threads stay in the list until ReapFinished, so they are skipped. The home thread
    // is left out of every count, its queue included.
    if (thread->finished || thread.get() == homeThread_) continue;
    ++rest.threads;
    if (thread->sleeping) ++rest.sleeping;
    rest.queued += static_cast<int32_t>(thread->queue.size());
  }
  rest.timers = static_cast<int32_t>(timers_.size());
  // Host input not yet delivered counts as queued, along with the messages in the threads' own
  // queues.
  rest.queued += static_cast<int32_t>(Out().inputs.size());
  return rest;
}

// ---------------------------------------------------------------------------------------------
// Device: the host's handle

bool Device::FrontTimerRunning() const {
  return impl_->FrontTimerRunning();
}
Device::Rest Device::AtRest() const {
  return impl_->AtRest();
}

}  // namespace device
