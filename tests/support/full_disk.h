// For tests: every stored file fails to be written while a FullDisk lives, as on a full disk
// ("No space left on device" at the flush).
#pragma once

#include <cerrno>
#include <cstdio>

#include "platform/durable_file.h"

class FullDisk {
 public:
  FullDisk() { durable::SetSyscallsForTests(&kCalls); }
  ~FullDisk() { durable::SetSyscallsForTests(nullptr); }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

 private:
  static int Fsync(int) {
    errno = ENOSPC;
    return -1;
  }
  static constexpr durable::Syscalls kCalls = {Fsync, ::rename};
};
