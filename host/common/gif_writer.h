// An animated GIF of the display, each picture shown for as long as it stayed on the device.
// Our own GIF89a and LZW encoder; only the changed rectangle of each picture is stored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/device/device.h"

class GifWriter {
 public:
  // Pictures are `width` x `height`; black and white, 1 = black.
  GifWriter(int32_t width, int32_t height);

  // The display showed `image` from `startMs` on (times never decrease). A picture equal to the
  // one before only lengthens that one.
  void AddFrame(const device::DisplayImage& image, int64_t startMs);
  // Ends the last picture at `endMs` and returns the file's bytes. The animation loops.
  std::vector<uint8_t> Finish(int64_t endMs);
  size_t FrameCount() const { return frames_.size(); }

 private:
  struct Frame {
    std::vector<uint8_t> pixels;  // one byte a pixel, row by row, 1 = black
    int64_t startMs = 0;
  };
  int32_t width_;
  int32_t height_;
  std::vector<Frame> frames_;
};

// LZW-compresses `indices` (each below 1 << minCodeSize) into GIF's sub-blocks, without the
// leading code-size byte and with the terminating empty block.
std::vector<uint8_t> GifLzwEncode(const std::vector<uint8_t>& indices, int32_t minCodeSize);
