// The device core's own records: a thread with its queue and its fiber, a timer, a surface, an
// application; shared by the files that make up DeviceImpl.
#pragma once

#include <exception>
#include <memory>
#include <string>

#include "platform/device/device_impl.h"
#include "platform/device/fiber.h"

namespace device {

// Thrown through a thread that must end (RimTerminateThread, power-off); only ThreadMain
// catches it.
struct ThreadKill {};

constexpr int32_t kMaxSurfaceBytes = kLargestDisplay.width * ColumnBytes(kLargestDisplay.height);

struct DeviceImpl::Thread {
  int32_t id = 0;
  int32_t applicationId = kHomeScreen;
  int32_t stackSize = 0;  // as asked for; the fiber's stack is Fiber::kStackBytes, which is more
  std::function<void()> body;
  std::unique_ptr<Fiber> fiber;
  uint32_t word = 0;  // RimThreadWord: what the game keeps per thread
  struct Queued {
    Message message;
    uint32_t unused = 0;   // named, so that no stale byte lies here for the state's hash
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

// Inline: drawing reaches it through the surface and the font of the caller on every call.
inline DeviceImpl::Application& DeviceImpl::ApplicationOf(int32_t applicationId) const {
  return *applications_[static_cast<size_t>(applicationId - 1)];
}

// A killed thread starts unwinding at its next service call. True when it is unwinding already
// (a destructor calling a service): the service then returns at once, as a second throw would
// end the program.
inline bool UnwindIfKilled(const DeviceImpl::Thread& thread) {
  if (!thread.killed) return false;
  if (std::uncaught_exceptions() != 0) return true;
  throw ThreadKill{};
}

}  // namespace device
