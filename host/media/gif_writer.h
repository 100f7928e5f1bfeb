// An animated GIF of the display, each picture shown for as long as it stayed on the device.
// Our own GIF89a and LZW encoder; only the changed rectangle of each picture is stored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/device/device.h"

class GifWriter {
 public:
  // Pictures are `width` x `height`; black and white, 1 = black. Each pixel is drawn as a
  // `scale` x `scale` square (pictures for sharing read better larger than the LCD).
  GifWriter(int32_t width, int32_t height, int32_t scale = 1);

  // The display showed `image` from `startMs` on (times never decrease). A picture equal to the
  // one before only lengthens that one; one replaced within the same hundredth of a second never
  // shows. Each picture is encoded as soon as the next one ends it, so a long run keeps only the
  // file's bytes and two pictures in memory.
  void AddFrame(const device::DisplayImage& image, int64_t startMs);
  // Ends the last picture at `endMs` and returns the file's bytes. The animation loops.
  std::vector<uint8_t> Finish(int64_t endMs);
  // Pictures so far (encoded, and the one still showing).
  size_t FrameCount() const { return written_ + (havePending_ ? 1 : 0); }

 private:
  void Write(const std::vector<uint8_t>& pixels, int64_t delay);
  void WriteOne(const std::vector<uint8_t>& pixels, int32_t left, int32_t top, int32_t width,
                int32_t height, int64_t delay);

  int32_t width_;  // of the GIF, scaled
  int32_t height_;
  int32_t scale_;
  std::vector<uint8_t> out_;
  std::vector<uint8_t> shown_;    // the last picture written, one byte a pixel, 1 = black
  std::vector<uint8_t> pending_;  // the picture showing now, not yet written
  int64_t pendingStartMs_ = 0;
  bool havePending_ = false;
  size_t written_ = 0;
};

// LZW-compresses `indices` (each below 1 << minCodeSize) into GIF's sub-blocks, without the
// leading code-size byte and with the terminating empty block.
std::vector<uint8_t> GifLzwEncode(const std::vector<uint8_t>& indices, int32_t minCodeSize);
