// The Rim* services and the display calls: each reaches the current device. Without one they
// do nothing (and report a large display), so library code can be used outside a device.
#include <cstring>

#include "platform/device/device_impl.h"
#include "platform/rim.h"

using device::CurrentDevice;

// Without a device there is no queue to wait on, so the call returns at once with a zeroed message
// instead of blocking.
void RimGetMessage(Message* message) {
  if (auto* d = CurrentDevice()) {
    d->GetMessage(message);
  } else if (message != nullptr) {
    *message = Message{};
  }
}

int32_t RimSetTimer(int32_t id, int32_t period, int32_t repeat) {
  // 0 is the answer when no device could take the timer.
  auto* d = CurrentDevice();
  return d != nullptr ? d->SetTimer(id, period, repeat) : 0;
}

void RimKillTimer(int32_t id) {
  if (auto* d = CurrentDevice()) d->KillTimer(id);
}

int32_t RimCreateThread(RimThreadFunction function, int32_t stackSize) {
  auto* d = CurrentDevice();
  // A null entry is refused before it reaches the device, and 0 then tells the caller that no
  // thread was started.
  if (d == nullptr || function == nullptr) return 0;
  return d->CreateThread(function, stackSize);
}

void RimTerminateThread() {
  if (auto* d = CurrentDevice()) d->TerminateThread();
  // The declaration is [[noreturn]], so control must not run off the end here.
  std::abort();  // no device: there is no thread of ours to end
}

uint32_t* RimThreadWord() {
  static uint32_t outside = 0;
  uint32_t* word = nullptr;
  if (auto* d = CurrentDevice()) word = d->ThreadWord();
  // The fallback serves two cases: no current device, and a device that has no word for this
  // caller. The static word keeps its value between calls, so callers outside a thread see what
  // the last one stored.
  return word != nullptr ? word : &outside;
}

void RimTaskYield() {
  if (auto* d = CurrentDevice()) d->TaskYield();
}

void RimSleep(int32_t ticks) {
  if (auto* d = CurrentDevice()) d->Sleep(ticks);
}

void RimSpeakerBeep(int32_t frequency, int32_t length, int32_t volume, int32_t duty) {
  if (auto* d = CurrentDevice()) d->SpeakerBeep(frequency, length, volume, duty);
}

void RimMarkRun(RunMark mark, int32_t level) {
  if (auto* d = CurrentDevice()) d->MarkRun(mark, level);
}

void RimSetPID(const PidRecord* record) {
  if (auto* d = CurrentDevice()) d->SetPid(record);
}

void RimGetDeviceInfo(DeviceInfo* info) {
  if (info == nullptr) return;
  *info = DeviceInfo{};
  auto* d = CurrentDevice();
  // The fallback type is the counterpart of kLargestDisplay in LcdGetConfig, so both queries
  // describe the same large handheld.
  const device::DeviceType type = d != nullptr ? d->Config().type : device::DeviceType::Large;
  info->deviceType = static_cast<uint8_t>(type);
}

void LcdGetConfig(LcdConfig* config) {
  if (config == nullptr) return;
  *config = LcdConfig{};
  auto* d = CurrentDevice();
  config->width = static_cast<uint16_t>(d != nullptr ? d->Width() : device::kLargestDisplay.width);
  config->height =
      static_cast<uint16_t>(d != nullptr ? d->Height() : device::kLargestDisplay.height);
}

void LcdClearDisplay() {
  if (auto* d = CurrentDevice()) {
    d->DrawOnCallerSurface([](Bitmap* surface) {
      // Zero bytes are white pixels, since a set bit is black; ByteSize covers all columns.
      std::memset(surface->Data(), 0, static_cast<size_t>(surface->ByteSize()));
    });
  }
}

void LcdCopyBitmapToDisplay(const Bitmap* bitmap, int32_t x, int32_t y) {
  if (bitmap == nullptr) return;
  if (auto* d = CurrentDevice()) {
    d->DrawOnCallerSurface([&](Bitmap* surface) {
      // A plain copy also writes the white pixels of the picture, erasing what lay beneath. Parts
      // outside the surface are clipped by the raster operation, so x and y may be negative.
      LcdRasterOp(kRopCopy, bitmap->width, bitmap->height, bitmap, 0, 0, surface, x, y);
    });
  }
}

int16_t DbFirstRec(int16_t handle) {
  // This goes through an installed function pointer and not the device; with none installed the
  // result is -1.
  device::FirstRecordFunction first = device::GetFirstRecordFunction();
  return first != nullptr ? first(handle) : static_cast<int16_t>(-1);
}
