// PBM and PNG encoders for pictures of the display, with the CRC32, Adler32 and zlib framing
// PNG needs.
#include "host/common/picture_files.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace {

// Turns display images and RGB buffers into PBM or PNG bytes held in memory. The two PNG encoders
// first lay out scanlines, each led by a filter byte, and Png then wraps them: the header chunk,
// the rows as a zlib stream, and an empty end chunk. Every chunk passes through PngChunk, which
// adds its length and CRC. PBM needs none of this framing, just a text head and packed rows.
void PutBig32(std::vector<uint8_t>* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(uint8_t(value >> shift));
}

// The length counts `data` alone, while the CRC covers the four type letters as well, hence the +
// 4 below.
void PngChunk(std::vector<uint8_t>* png, const char type[4], const std::vector<uint8_t>& data) {
  PutBig32(png, static_cast<uint32_t>(data.size()));
  // Kept as an index, not a pointer, because the inserts that follow may move the vector's
  // storage.
  size_t typeAt = png->size();
  png->insert(png->end(), type, type + 4);
  png->insert(png->end(), data.begin(), data.end());
  PutBig32(png, Crc32(png->data() + typeAt, data.size() + 4));
}

// `rows` holds each scanline with its leading filter byte (always 0: none).
std::vector<uint8_t> Png(int32_t width, int32_t height, uint8_t bitDepth, uint8_t colourType,
                         const std::vector<uint8_t>& rows) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> png(kSignature, kSignature + 8);
  std::vector<uint8_t> header;
  PutBig32(&header, static_cast<uint32_t>(width));
  PutBig32(&header, static_cast<uint32_t>(height));
  // After the depth and colour type come compression, filter method and interlace, all 0, which
  // makes the 13 bytes IHDR must have.
  header.insert(header.end(), {bitDepth, colourType, 0, 0, 0});
  PngChunk(&png, "IHDR", header);
  PngChunk(&png, "IDAT", ZlibCompress(rows));
  PngChunk(&png, "IEND", {});
  return png;
}

}  // namespace

// The value is inverted on entry and again on exit, so an earlier result passed as `crc` continues
// the sum over the next bytes.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// Both sums are reduced at every byte, so neither can overflow however long the data is. The
// single byte 97 gives a = 98 and b = 98, so 0x00620062.
uint32_t Adler32(const uint8_t* data, size_t size) {
  uint32_t a = 1;
  uint32_t b = 0;
  for (size_t i = 0; i < size; ++i) {
    a = (a + data[i]) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

std::vector<uint8_t> ZlibCompress(const std::vector<uint8_t>& data) {
  // Stored deflate blocks: pictures of a small display are a few kilobytes, and a stored stream
  // is trivially correct and quick.
  std::vector<uint8_t> out = {0x78, 0x01};
  size_t at = 0;
  // The body runs at least once, so empty data still gets the one final block that a deflate
  // stream needs.
  do {
    size_t length = std::min<size_t>(65535, data.size() - at);
    // 70000 bytes become a block of 65535 with flag 0 and one of 4465 with flag 1.
    bool last = at + length == data.size();
    out.push_back(last ? 1 : 0);
    // Length and its complement go low byte first, as deflate wants, unlike the big-endian Adler32
    // at the end.
    out.push_back(uint8_t(length));
    out.push_back(uint8_t(length >> 8));
    out.push_back(uint8_t(~length));
    out.push_back(uint8_t(~length >> 8));
    out.insert(out.end(), data.begin() + at, data.begin() + at + length);
    at += length;
  } while (at < data.size());
  PutBig32(&out, Adler32(data.data(), data.size()));
  return out;
}

std::vector<uint8_t> EncodePbm(const device::DisplayImage& image) {
  std::string head =
      "P4\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n";
  std::vector<uint8_t> out(head.begin(), head.end());
  // Rounded up to whole bytes: 12 pixels take 2 bytes, and the last 4 bits stay 0.
  const int32_t rowBytes = (image.width + 7) / 8;
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t bx = 0; bx < rowBytes; ++bx) {
      uint8_t byte = 0;
      for (int32_t bit = 0; bit < 8; ++bit) {
        int32_t x = bx * 8 + bit;
        // The leftmost pixel is the highest bit. The width test comes first so that Pixel is not
        // asked about padding columns.
        if (x < image.width && image.Pixel(x, y)) byte |= uint8_t(0x80 >> bit);
      }
      out.push_back(byte);
    }
  }
  return out;
}

std::vector<uint8_t> EncodePng(const device::DisplayImage& image) {
  // Greyscale 1-bit: a set bit is white, so black display pixels are the clear bits.
  const int32_t rowBytes = (image.width + 7) / 8;
  std::vector<uint8_t> rows;
  rows.reserve(size_t(rowBytes + 1) * image.height);
  for (int32_t y = 0; y < image.height; ++y) {
    rows.push_back(0);
    for (int32_t bx = 0; bx < rowBytes; ++bx) {
      uint8_t byte = 0;
      for (int32_t bit = 0; bit < 8; ++bit) {
        int32_t x = bx * 8 + bit;
        if (x < image.width && !image.Pixel(x, y)) byte |= uint8_t(0x80 >> bit);
      }
      rows.push_back(byte);
    }
  }
  return Png(image.width, image.height, 1, 0, rows);
}

// `rgb` must hold width * height * 3 bytes, rows from the top without padding; nothing here checks
// it.
std::vector<uint8_t> EncodePngRgb(int32_t width, int32_t height, const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> rows;
  rows.reserve(size_t(width * 3 + 1) * height);
  for (int32_t y = 0; y < height; ++y) {
    rows.push_back(0);
    auto row = rgb.begin() + size_t(y) * width * 3;
    rows.insert(rows.end(), row, row + size_t(width) * 3);
  }
  return Png(width, height, 8, 2, rows);
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes,
                    std::string* error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  out.flush();
  if (!out) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

bool WritePicture(const std::string& path, const device::DisplayImage& image, std::string* error) {
  // The match is case-sensitive, so "a.PNG" is written as PBM. The size test keeps the subtraction
  // from wrapping on short paths.
  bool png = path.size() >= 4 && path.compare(path.size() - 4, 4, ".png") == 0;
  return WriteFileBytes(path, png ? EncodePng(image) : EncodePbm(image), error);
}
