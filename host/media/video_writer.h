// A run as a video with its sound, through FFmpeg's libraries (libavformat, libavcodec): Matroska
// holding lossless FFV1 pictures, each from the 10 ms tick it appeared at to the next, and the
// speaker's tones as FLAC, both ending at the run's end. Built only where FFmpeg is found
// (LEAPWICK_VIDEO).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/device/device.h"

class VideoWriter {
 public:
  // Pictures are `width` x `height`, each pixel a `scale` x `scale` square.
  VideoWriter(int32_t width, int32_t height, int32_t scale = 1);
  // The display showed `image` from `startMs` on (times never decrease; a picture replaced in the
  // same tick never shows).
  void AddFrame(const device::DisplayImage& image, int64_t startMs);
  // Writes the file at `path` (whole, or not at all): the pictures up to `endMs` and the tones
  // mixed as the --wav file holds them, at `volume` percent. False with the reason.
  bool Finish(const std::string& path, const std::vector<device::Tone>& tones, int64_t endMs,
              int32_t volume, std::string* error);
  size_t FrameCount() const { return frames_.size(); }

 private:
  struct Frame {
    int64_t ms;
    device::DisplayImage image;
  };
  int32_t width_;
  int32_t height_;
  int32_t scale_;
  std::vector<Frame> frames_;
};
