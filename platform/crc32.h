// CRC-32 with the polynomial of zlib and PNG: the checksum of every file the program writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace crc32_detail {

constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}
inline constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace crc32_detail

// The checksum of `size` bytes; pass the checksum of the bytes before them as `crc` to go on
// across pieces.
inline uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = crc32_detail::kTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}
