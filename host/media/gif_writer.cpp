// GIF89a encoder: a two-colour palette, one frame per display change with its own delay, only
// the changed rectangle stored, and LZW with variable code widths.
#include "host/media/gif_writer.h"

#include <algorithm>
#include <stdexcept>

#include "host/media/lsb_bit_writer.h"

namespace {
// A GIF's delays count hundredths of a second.
constexpr int64_t kGifDelayMs = 10;
}  // namespace

namespace {

constexpr int32_t kMaxCodes = 4096;
constexpr int64_t kMaxDelay = 65535;  // centiseconds in one frame's 16-bit delay

void Put16(std::vector<uint8_t>* out, int64_t value) {
  out->push_back(uint8_t(value & 0xFF));
  out->push_back(uint8_t((value >> 8) & 0xFF));
}

}  // namespace

std::vector<uint8_t> GifLzwEncode(const std::vector<uint8_t>& indices, int32_t minCodeSize) {
  const int32_t alphabet = 1 << minCodeSize;
  const int32_t clear = alphabet;
  const int32_t end = alphabet + 1;
  // child[code * alphabet + index]: the code of (code's string + index), 0 while unknown.
  std::vector<uint16_t> child(size_t(kMaxCodes) * alphabet, 0);
  int32_t next = end + 1;
  int32_t width = minCodeSize + 1;
  LsbBitWriter bits;
  bits.Write(clear, width);

  // The decoder adds each entry one code later than we do, so a wider code starts once `next`
  // has passed 2^width, not when it reaches it.
  auto grow = [&] {
    if (next > (1 << width) && width < 12) ++width;
  };
  if (!indices.empty()) {
    int32_t prefix = indices[0];
    for (size_t i = 1; i < indices.size(); ++i) {
      const int32_t k = indices[i];
      uint16_t& slot = child[size_t(prefix) * alphabet + k];
      if (slot != 0) {
        prefix = slot;
        continue;
      }
      bits.Write(prefix, width);
      slot = uint16_t(next++);
      grow();
      if (next == kMaxCodes) {
        bits.Write(clear, width);
        std::fill(child.begin(), child.end(), 0);
        next = end + 1;
        width = minCodeSize + 1;
      }
      prefix = k;
    }
    bits.Write(prefix, width);
    // The decoder makes an entry on reading that last code, which may widen the end code.
    ++next;
    grow();
  }
  bits.Write(end, width);

  std::vector<uint8_t> data = bits.Finish();
  std::vector<uint8_t> out;
  for (size_t at = 0; at < data.size(); at += 255) {
    size_t length = std::min<size_t>(255, data.size() - at);
    out.push_back(uint8_t(length));
    out.insert(out.end(), data.begin() + at, data.begin() + at + length);
  }
  out.push_back(0);
  return out;
}

GifWriter::GifWriter(int32_t width, int32_t height, int32_t scale)
    : width_(width * scale), height_(height * scale), scale_(scale) {
  if (scale < 1 || scale > 64 || width <= 0 || height <= 0 || width_ > 65535 || height_ > 65535)
    throw std::invalid_argument("GIF pictures must be 1 to 65535 pixels each way");
  out_ = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(&out_, width_);
  Put16(&out_, height_);
  out_.insert(out_.end(), {0x80, 0, 0});                          // a global table of two colours
  out_.insert(out_.end(), {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00});  // 0 white, 1 black
  const uint8_t loop[] = {0x21, 0xFF, 0x0B, 'N', 'E',  'T',  'S',  'C',  'A', 'P',
                          'E',  '2',  '.',  '0', 0x03, 0x01, 0x00, 0x00, 0x00};
  out_.insert(out_.end(), loop, loop + sizeof loop);
}

void GifWriter::AddFrame(const device::DisplayImage& image, int64_t startMs) {
  if (image.width * scale_ != width_ || image.height * scale_ != height_)
    throw std::invalid_argument("GIF picture of the wrong size");
  std::vector<uint8_t> pixels(size_t(width_) * height_);
  for (int32_t y = 0; y < height_; ++y)
    for (int32_t x = 0; x < width_; ++x)
      pixels[size_t(y) * width_ + x] = image.Pixel(x / scale_, y / scale_);
  if (havePending_ && pixels == pending_) return;
  if (havePending_ && startMs / kGifDelayMs > pendingStartMs_ / kGifDelayMs) {
    Write(pending_, startMs / kGifDelayMs - pendingStartMs_ / kGifDelayMs);
    pendingStartMs_ = startMs;
  } else if (!havePending_) {
    pendingStartMs_ = startMs;
  }
  // Otherwise the picture showing now is replaced within its own hundredth: it never shows.
  pending_ = std::move(pixels);
  havePending_ = true;
}

std::vector<uint8_t> GifWriter::Finish(int64_t endMs) {
  if (havePending_)
    Write(pending_, std::max<int64_t>(1, endMs / kGifDelayMs - pendingStartMs_ / kGifDelayMs));
  havePending_ = false;
  out_.push_back(0x3B);
  return std::move(out_);
}

void GifWriter::Write(const std::vector<uint8_t>& pixels, int64_t delay) {
  int32_t left = 0, top = 0, right = width_ - 1, bottom = height_ - 1;
  if (!shown_.empty()) {
    left = width_, right = -1, top = height_, bottom = -1;
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x)
        if (pixels[size_t(y) * width_ + x] != shown_[size_t(y) * width_ + x]) {
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    if (right < 0) right = left = top = bottom = 0;  // the same picture again: one pixel
  }
  WriteOne(pixels, left, top, right - left + 1, bottom - top + 1, std::min(delay, kMaxDelay));
  // A delay past 16 bits goes on in repeats of one unchanged pixel.
  for (delay -= kMaxDelay; delay > 0; delay -= kMaxDelay)
    WriteOne(pixels, 0, 0, 1, 1, std::min(delay, kMaxDelay));
  shown_ = pixels;
  ++written_;
}

void GifWriter::WriteOne(const std::vector<uint8_t>& pixels, int32_t left, int32_t top,
                         int32_t width, int32_t height, int64_t delay) {
  out_.insert(out_.end(), {0x21, 0xF9, 0x04, 0x04});  // keep the picture under the next one
  Put16(&out_, delay);
  out_.insert(out_.end(), {0x00, 0x00});
  out_.push_back(0x2C);
  Put16(&out_, left);
  Put16(&out_, top);
  Put16(&out_, width);
  Put16(&out_, height);
  out_.push_back(0x00);
  std::vector<uint8_t> part;
  part.reserve(size_t(width) * height);
  for (int32_t y = top; y < top + height; ++y)
    for (int32_t x = left; x < left + width; ++x) part.push_back(pixels[size_t(y) * width_ + x]);
  out_.push_back(2);
  std::vector<uint8_t> lzw = GifLzwEncode(part, 2);
  out_.insert(out_.end(), lzw.begin(), lzw.end());
}
