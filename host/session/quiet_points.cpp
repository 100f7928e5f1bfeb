// The probe of a quiet moment and the fresh handheld it is compared with.
#include "host/session/quiet_points.h"

namespace {

device::InputEvent Click() {
  device::InputEvent event;
  event.kind = device::InputKind::Click;
  return event;
}

device::InputEvent Escape() {
  device::InputEvent event;
  event.kind = device::InputKind::Key;
  event.character = 27;
  return event;
}

bool Same(const device::DisplayImage& a, const device::DisplayImage& b) {
  return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

}  // namespace

bool QuietPoints::Learn(device::DeviceType type, const HandheldSetup& setup) {
  learned_ = false;
  SessionLog fresh;
  fresh.type = type;
  std::string error;
  auto dev = ReplaySession(fresh, setup, &error);
  if (dev == nullptr) return false;
  title_ = dev->ReadDisplay();
  rest_ = dev->AtRest();
  dev->PostInputAtTick(1, Click());
  dev->RunUntilTick(1);
  menu_ = dev->ReadDisplay();
  dev->PostInputAtTick(2, Escape());
  dev->RunUntilTick(2);
  learned_ = !Same(menu_, title_) && Same(dev->ReadDisplay(), title_) && dev->AtRest() == rest_;
  dev->PowerOff();
  return learned_;
}

int64_t QuietPoints::Check(Handheld& handheld, int64_t tick) {
  if (!learned_ || !handheld.IsOn()) return -1;
  device::Device& dev = handheld.Device();
  if (dev.Frozen()) return -1;  // the probe would wait for a clock that stands
  // Looked at once for each picture: a quiet moment that proved not to be one stays so.
  if (dev.DisplayChanges() == seenChanges_ && handheld.Generation() == seenGeneration_) return -1;
  seenChanges_ = dev.DisplayChanges();
  seenGeneration_ = handheld.Generation();
  if (!(dev.AtRest() == rest_) || !Same(handheld.DisplayAtTick(tick), title_)) return -1;
  const std::vector<device::DatabaseImage> databases = dev.CurrentDatabases();
  const size_t before = handheld.Inputs();
  const int64_t opened = handheld.Post(tick + 1, Click());
  const bool menu = Same(handheld.DisplayAtTick(opened), menu_);
  const int64_t closed = handheld.Post(opened + 1, Escape());
  const bool back = Same(handheld.DisplayAtTick(closed), title_) && dev.AtRest() == rest_;
  seenChanges_ = dev.DisplayChanges();
  if (menu && back) handheld.AddCheckpoint(tick, databases, before);
  return closed;
}
