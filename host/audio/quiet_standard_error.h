// Standard error sent to /dev/null for a while: the libraries under SDL (sound servers, display
// protocols) print complaints of their own while SDL probes for them, and SDL's error already
// says in one line what went wrong.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

// Use it only before the device powers on, when nothing else writes.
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

// The same while other threads may write: what comes meanwhile waits in a pipe, and at the end
// the program's own lines ("leapwick: ...") go on to standard error; the rest is dropped. A full
// pipe drops what does not fit rather than block the writer.
class SievedStandardError {
 public:
  SievedStandardError() : saved_(dup(STDERR_FILENO)) {
    if (saved_ < 0 || pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) != 0) return;
    dup2(pipe_[1], STDERR_FILENO);
    active_ = true;
  }
  ~SievedStandardError() {
    if (active_) {
      dup2(saved_, STDERR_FILENO);
      close(pipe_[1]);
      std::string text;
      char buffer[4096];
      for (ssize_t n; (n = read(pipe_[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
      close(pipe_[0]);
      for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        if (text.compare(at, 10, "leapwick: ") == 0) Write(text.data() + at, end - at);
        at = end;
      }
    }
    if (saved_ >= 0) close(saved_);
  }
  SievedStandardError(const SievedStandardError&) = delete;
  SievedStandardError& operator=(const SievedStandardError&) = delete;

 private:
  static void Write(const char* data, size_t size) {
    while (size > 0) {
      const ssize_t n = write(STDERR_FILENO, data, size);
      if (n <= 0) return;
      data += n;
      size -= size_t(n);
    }
  }
  int saved_;
  int pipe_[2] = {-1, -1};
  bool active_ = false;
};
