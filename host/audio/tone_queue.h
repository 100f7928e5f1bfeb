// A fixed-size single-producer, single-consumer queue of tones for the audio callback: the host
// thread pushes, the callback pops, and neither ever locks or allocates.
#pragma once

#include <cstdint>

#include "host/common/spsc_ring.h"
#include "platform/device/device.h"

// A tone placed on the audio stream: it starts at sample `startSample` of the stream.
struct ScheduledTone {
  int64_t startSample = 0;
  device::Tone tone;
};

// The host thread pushes, the audio callback pops.
using ToneQueue = SpscRing<ScheduledTone, 256>;
