// The first-picture line: the monotonic clock's time of the present (for a launcher that noted
// the same clock just before it started the program) and the time since static initialisation.
#include "host/audio/first_picture.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

double MonotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// As early as the program's own code runs: before main, once the libraries are loaded.
const double gStartSeconds = MonotonicSeconds();

}  // namespace

bool FirstPicture::Presented(uint64_t displayChanges) {
  // No change counted yet: what went up is the blank display from before the device drew.
  if (shown_ || displayChanges == 0 || displayChanges == ~uint64_t(0)) return false;
  shown_ = true;
  const char* trace = std::getenv("LEAPWICK_TRACE_FIRST_FRAME");
  if (trace != nullptr && std::strcmp(trace, "1") == 0) {
    const double now = MonotonicSeconds();
    std::fprintf(stderr, "leapwick: first frame at monotonic %.6f s, %.1f ms after start\n", now,
                 (now - gStartSeconds) * 1000.0);
  }
  return true;
}
