// The column-major one-bit layout of every picture, surface and display snapshot: columns left
// to right, (height + 7) / 8 bytes each, bit 0 of a byte the topmost of its eight pixels, 1 black.
#pragma once

#include <cstdint>

constexpr int32_t ColumnBytes(int32_t height) {
  return (height + 7) / 8;
}

// Where pixel (x, y) of a picture `height` pixels tall lives: its byte, and its bit in that byte.
constexpr int32_t PixelByte(int32_t height, int32_t x, int32_t y) {
  return x * ColumnBytes(height) + y / 8;
}
constexpr uint8_t PixelBit(int32_t y) {
  return static_cast<uint8_t>(1u << (y % 8));
}

constexpr bool ColumnPixel(const uint8_t* pixels, int32_t height, int32_t x, int32_t y) {
  return (pixels[PixelByte(height, x, y)] & PixelBit(y)) != 0;
}

constexpr void SetColumnPixel(uint8_t* pixels, int32_t height, int32_t x, int32_t y, bool black) {
  uint8_t& byte = pixels[PixelByte(height, x, y)];
  byte = static_cast<uint8_t>(black ? byte | PixelBit(y) : byte & ~PixelBit(y));
}
