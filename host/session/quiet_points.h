// Quiet moments of the handheld: the title in front with nothing running, no menu open and no
// game kept for later, where a fresh handheld with the current databases is the same one. There
// the input log can start again, so that waking or going back replays little however long the
// handheld has been used.
#pragma once

#include <cstdint>

#include "host/session/handheld.h"

class QuietPoints {
 public:
  // Learns, on a handheld of its own (so before the one in use is on), what a fresh one shows
  // and what the probe shows on it: a click, which opens the menu with what a kept game would
  // make available, and Escape, which closes it again. False, and never quiet, when the probe
  // does not bring the fresh handheld back to where it was.
  bool Learn(device::DeviceType type, const HandheldSetup& setup);

  // When `handheld` looks like a fresh one (the same picture, nothing running), probes it at
  // the next two ticks from `tick` and compares each picture with a fresh handheld's; when
  // all agree, the moment before the probe becomes a checkpoint. Returns the last tick it posted
  // at (the probe's inputs are ordinary inputs of the log), or -1 when it did nothing.
  int64_t Check(Handheld& handheld, int64_t tick);

  bool Learned() const { return learned_; }

 private:
  bool learned_ = false;
  device::DisplayImage title_;
  device::DisplayImage menu_;
  device::Device::Rest rest_;
  uint64_t seenChanges_ = ~uint64_t(0);
  uint64_t seenGeneration_ = ~uint64_t(0);
};
