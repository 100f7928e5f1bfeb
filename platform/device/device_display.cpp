// The display (each application's surface, the one in front on the LCD, change counting), the
// speaker log and the fonts.
#include "platform/device/device_impl.h"
#include "platform/device/device_state.h"

namespace device {

DeviceImpl::Surface& DeviceImpl::SurfaceOf(int32_t applicationId) {
  if (applicationId == kHomeScreen) return *homeSurface_;
  return *ApplicationOf(applicationId).surface;
}

const DeviceImpl::Surface& DeviceImpl::SurfaceOf(int32_t applicationId) const {
  if (applicationId == kHomeScreen) return *homeSurface_;
  return *ApplicationOf(applicationId).surface;
}

DisplayImage DeviceImpl::ImageOf(const Surface& surface) const {
  DisplayImage image;
  image.width = Width();
  image.height = Height();
  image.pixels.assign(surface.pixels, surface.pixels + surface.bitmap.ByteSize());
  return image;
}

int32_t DeviceImpl::CallerApplication() const {
  Thread* self = Self();
  return self != nullptr ? self->applicationId : front_;
}

Bitmap* DeviceImpl::CallerSurface(bool* front) {
  Guard lock(*this);
  const int32_t app = CallerApplication();
  *front = app == front_;
  return &SurfaceOf(app).bitmap;
}

void DeviceImpl::DisplayChanged() {
  Guard lock(*this);
  ++displayChanges_;
  NotifyChange();
}

void DeviceImpl::ReportChange() {
  if (!changeUnreported_) return;
  changeUnreported_ = false;
  NotifyChange();
}

void DeviceImpl::NotifyChange() {
  if (listener_ && *listener_) (*listener_)();
}

void DeviceImpl::SetChangeListener(std::function<void()> listener) {
  Guard lock(*this);
  listener_ = std::make_shared<std::function<void()>>(std::move(listener));
}

uint64_t DeviceImpl::DisplayChanges() const {
  Guard lock(*this);
  return displayChanges_;
}

DisplayImage DeviceImpl::ReadDisplay() const {
  Guard lock(*this);
  return ImageOf(SurfaceOf(front_));
}

DisplayImage DeviceImpl::ReadDisplayAtMs(int64_t ms, int32_t timeoutMs) {
  std::unique_lock<std::recursive_mutex> lock(mutex_);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  auto reached = [&] {
    if (!on_ || poweringOff_ || frozen_ || config_.clock != ClockMode::Real) return true;
    if (!ready_.empty() || processing_) return false;
    const int64_t next = NextEventLocked();
    return next < 0 || next > ms;
  };
  while (!reached() && std::chrono::steady_clock::now() < until) {
    idle_.wait_for(lock, std::chrono::milliseconds(1));
  }
  // Still under the device's lock: with nothing running, no thread draws, and the clock cannot
  // start the next instant before the picture is taken.
  return ImageOf(SurfaceOf(front_));
}

std::vector<Tone> DeviceImpl::TonesSince(size_t from) const {
  Guard lock(*this);
  if (from >= tones_.size()) return {};
  return {tones_.begin() + static_cast<std::ptrdiff_t>(from), tones_.end()};
}

size_t DeviceImpl::ToneCount() const {
  Guard lock(*this);
  return tones_.size();
}

void DeviceImpl::SetDefaultFont(const FontRecord* font) {
  Guard lock(*this);
  defaultFont_ = font;
}

const FontRecord* DeviceImpl::CallerFont() const {
  Guard lock(*this);
  const int32_t app = CallerApplication();
  const FontRecord* font = app == kHomeScreen ? homeFont_ : ApplicationOf(app).font;
  return font != nullptr ? font : defaultFont_;
}

void DeviceImpl::SetCallerFont(const FontRecord* font) {
  Guard lock(*this);
  const int32_t app = CallerApplication();
  if (app == kHomeScreen) {
    homeFont_ = font;
  } else {
    ApplicationOf(app).font = font;
  }
}

}  // namespace device
