// The display (each application's surface, the one in front on the LCD, change counting), the
// speaker log and the fonts.
#include <algorithm>

#include "platform/device/device_impl.h"
#include "platform/device/device_state.h"

namespace device {

DeviceImpl::Surface& DeviceImpl::SurfaceOf(int32_t applicationId) {
  if (applicationId == kHomeScreen) return *homeSurface_;
  // Any id but kHomeScreen must be a registered one, from 1 to applications_.size().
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
  // The pixels are copied, so later drawing leaves the returned image as it was.
  image.pixels.assign(surface.pixels, surface.pixels + surface.bitmap.ByteSize());
  return image;
}

int32_t DeviceImpl::CallerApplication() const {
  Thread* self = Self();
  // current_ is set only while a fiber runs, so a call from the host acts on whatever is in front.
  return self != nullptr ? self->applicationId : front_;
}

Bitmap* DeviceImpl::CallerSurface(bool* front) {
  const int32_t app = CallerApplication();
  *front = app == front_;
  return &SurfaceOf(app).bitmap;
}

void DeviceImpl::DisplayChanged() {
  ++displayChanges_;
}

uint64_t DeviceImpl::DisplayChanges() const {
  return displayChanges_;
}

DisplayImage DeviceImpl::ReadDisplay() const {
  return ImageOf(SurfaceOf(front_));
}

std::vector<Tone> DeviceImpl::TonesSince(size_t from) const {
  const std::vector<Tone>& tones = Out().tones;
  // `from` counts from the first tone ever logged, forgotten ones included. With 5 forgotten and 3
  // held, 6 becomes index 1 and gives the last two; 2 is raised to 5 and gives all three. Without
  // the max the unsigned subtraction would wrap.
  from = std::max(from, Out().tonesForgotten) - Out().tonesForgotten;
  if (from >= tones.size()) return {};
  return {tones.begin() + static_cast<std::ptrdiff_t>(from), tones.end()};
}

size_t DeviceImpl::ToneCount() const {
  // Forgetting tones doesn't lower this, so a host can pass an earlier count to TonesSince to get
  // what came after it.
  return Out().tonesForgotten + Out().tones.size();
}

void DeviceImpl::ForgetTones(int64_t endedByMs) {
  std::vector<Tone>& tones = Out().tones;
  // Counts from the oldest tone and stops at the first that ends later, so only a leading run is
  // erased and later positions hold. A tone starting at 100 and lasting 50 goes at 150 but not at
  // 149.
  size_t ended = 0;
  while (ended < tones.size() && tones[ended].startMs + tones[ended].lengthMs <= endedByMs) ++ended;
  tones.erase(tones.begin(), tones.begin() + static_cast<std::ptrdiff_t>(ended));
  Out().tonesForgotten += ended;
}

void DeviceImpl::SetDefaultFont(const FontRecord* font) {
  defaultFont_ = font;
}

const FontRecord* DeviceImpl::CallerFont() const {
  const int32_t app = CallerApplication();
  const FontRecord* font = app == kHomeScreen ? homeFont_ : ApplicationOf(app).font;
  // Still null when neither the caller nor the device has a font set.
  return font != nullptr ? font : defaultFont_;
}

void DeviceImpl::SetCallerFont(const FontRecord* font) {
  // Setting null returns the caller to the default font.
  const int32_t app = CallerApplication();
  if (app == kHomeScreen) {
    homeFont_ = font;
  } else {
    ApplicationOf(app).font = font;
  }
}

}  // namespace device
