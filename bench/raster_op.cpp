// One game frame's drawing: a cleared 160 x 160 frame, 30 sprites of 17 x 16 drawn as mask and
// image passes (60 raster operations) at unaligned rows, then the copy to the display.
#include <benchmark/benchmark.h>

#include <cstring>

#include "platform/device/device.h"
#include "platform/rim.h"

namespace {

// Times raster operations on one-bit bitmaps, from a whole composed frame down to a single sprite,
// a clear and a display copy. Picture ties a Bitmap to the pixel buffer it is built on; 3200 bytes
// hold the largest, 160 x 160 / 8. The benchmarks that copy to the display first power on a device
// with an empty entry, outside the timed loop.
struct Picture {
  Bitmap bitmap;
  uint8_t pixels[3200] = {};
  Picture(uint16_t w, uint16_t h) : bitmap(w, h, pixels) {}
};

void ComposeFrame(benchmark::State& state) {
  device::Device d(device::DeviceConfig{});
  d.PowerOnWithEntry([] {});
  static Picture frame(160, 160), image(17, 16), mask(17, 16);
  // 17 x 16 one-bit pixels fill 34 bytes; the rest of each buffer stays zero.
  for (int32_t i = 0; i < 34; ++i) {
    image.pixels[i] = static_cast<uint8_t>(0x5A ^ i);
    mask.pixels[i] = static_cast<uint8_t>(0xFF);
  }
  for (auto _ : state) {
    LcdRasterOp(kRopWhite, 160, 160, nullptr, 0, 0, &frame.bitmap, 0, 0);
    for (int32_t s = 0; s < 30; ++s) {
      // Some sprites cross the frame's edges, so clipping is timed too: sprite 0 starts at x = -4,
      // and sprite 4 at 144 reaches column 160, one past the last.
      const int32_t x = (s * 37) % 150 - 4;
      const int32_t y = (s * 53) % 150 + 3;  // rarely a multiple of 8
      LcdRasterOp(kRopMask, 17, 16, &mask.bitmap, 0, 0, &frame.bitmap, x, y);
      LcdRasterOp(kRopImage, 17, 16, &image.bitmap, 0, 0, &frame.bitmap, x, y);
    }
    LcdCopyBitmapToDisplay(&frame.bitmap, 0, 0);
    benchmark::DoNotOptimize(frame.pixels);
  }
}
BENCHMARK(ComposeFrame);

void SpriteMaskAndImage(benchmark::State& state) {
  static Picture frame(160, 160), image(17, 16), mask(17, 16);
  std::memset(mask.pixels, 0xFF, 34);
  for (auto _ : state) {
    // Row 45 is 5 rows into a byte, so the 16 rows touch three bytes of each column.
    LcdRasterOp(kRopMask, 17, 16, &mask.bitmap, 0, 0, &frame.bitmap, 21, 45);
    LcdRasterOp(kRopImage, 17, 16, &image.bitmap, 0, 0, &frame.bitmap, 21, 45);
    benchmark::DoNotOptimize(frame.pixels);
  }
}
BENCHMARK(SpriteMaskAndImage);

void ClearFrame(benchmark::State& state) {
  static Picture frame(160, 160);
  for (auto _ : state) {
    LcdRasterOp(kRopWhite, 160, 160, nullptr, 0, 0, &frame.bitmap, 0, 0);
    benchmark::DoNotOptimize(frame.pixels);
  }
}
BENCHMARK(ClearFrame);

void CopyToDisplay(benchmark::State& state) {
  device::Device d(device::DeviceConfig{});
  d.PowerOnWithEntry([] {});
  static Picture frame(160, 160);
  for (auto _ : state) LcdCopyBitmapToDisplay(&frame.bitmap, 0, 0);
}
BENCHMARK(CopyToDisplay);

}  // namespace

BENCHMARK_MAIN();
