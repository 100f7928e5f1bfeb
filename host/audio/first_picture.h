// The first picture of the device that a host put on the screen. Sound opens only after it, so
// that a slow sound system never delays it; for measurements (tools/measure_first_frame.sh),
// LEAPWICK_TRACE_FIRST_FRAME=1 notes on standard error when it went up.
#pragma once

#include <cstdint>

class FirstPicture {
 public:
  // Call after each present with the device's display-change count that it showed. True once:
  // at the first present of a picture that the device drew.
  bool Presented(uint64_t displayChanges);

 private:
  bool shown_ = false;
};
