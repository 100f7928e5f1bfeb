// Packs values into bytes least significant bit first, the order of GIF's LZW codes and of
// deflate's fields.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

class LsbBitWriter {
 public:
  // The low `count` bits of `value` (count 1 to 24).
  void Write(uint32_t value, int32_t count) {
    bits_ |= uint64_t(value & ((1u << count) - 1)) << used_;
    used_ += count;
    while (used_ >= 8) {
      bytes_.push_back(uint8_t(bits_));
      bits_ >>= 8;
      used_ -= 8;
    }
  }
  // The bytes written, the last one padded with clear bits.
  std::vector<uint8_t> Finish() {
    if (used_ > 0) bytes_.push_back(uint8_t(bits_));
    return std::move(bytes_);
  }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t bits_ = 0;
  int32_t used_ = 0;
};
