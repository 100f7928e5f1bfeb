// Standard error sent to /dev/null for a while: the libraries under SDL (sound servers, display
// protocols) print complaints of their own while SDL probes for them, and SDL's error already
// says in one line what went wrong. Use it only before the device powers on, when nothing else
// writes.
#pragma once

#include <fcntl.h>
#include <unistd.h>

class QuietStandardError {
 public:
  QuietStandardError()
      : saved_(dup(STDERR_FILENO)), null_(open("/dev/null", O_WRONLY | O_CLOEXEC)) {
    if (saved_ >= 0 && null_ >= 0) dup2(null_, STDERR_FILENO);
  }
  ~QuietStandardError() {
    if (saved_ >= 0 && null_ >= 0) dup2(saved_, STDERR_FILENO);
    if (null_ >= 0) close(null_);
    if (saved_ >= 0) close(saved_);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_;
  int null_;
};
