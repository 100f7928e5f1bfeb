// PBM and PNG encoders for pictures of the display, with the CRC32, Adler32 and zlib framing
// PNG needs.
#include "host/media/picture_files.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "host/media/lsb_bit_writer.h"

namespace {

void PutBig32(std::vector<uint8_t>* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(uint8_t(value >> shift));
}

void PngChunk(std::vector<uint8_t>* png, const char type[4], const std::vector<uint8_t>& data) {
  PutBig32(png, static_cast<uint32_t>(data.size()));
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
  header.insert(header.end(), {bitDepth, colourType, 0, 0, 0});
  PngChunk(&png, "IHDR", header);
  PngChunk(&png, "IDAT", ZlibCompress(rows));
  PngChunk(&png, "IEND", {});
  return png;
}

// Deflate's bit order: values least significant bit first, Huffman codes most significant first.
void PutCode(LsbBitWriter* bits, uint32_t code, int length) {
  uint32_t reversed = 0;
  for (int i = 0; i < length; ++i) reversed |= ((code >> i) & 1) << (length - 1 - i);
  bits->Write(reversed, length);
}

}  // namespace

uint32_t Adler32(const uint8_t* data, size_t size) {
  // The sums are reduced once every 5552 bytes, the most that cannot overflow 32 bits.
  uint32_t a = 1;
  uint32_t b = 0;
  while (size > 0) {
    const size_t run = std::min<size_t>(size, 5552);
    for (size_t i = 0; i < run; ++i) {
      a += data[i];
      b += a;
    }
    a %= 65521;
    b %= 65521;
    data += run;
    size -= run;
  }
  return (b << 16) | a;
}

std::vector<uint8_t> ZlibCompress(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out = {0x78, 0x01};
  std::vector<uint8_t> deflated = Deflate(data);
  out.insert(out.end(), deflated.begin(), deflated.end());
  PutBig32(&out, Adler32(data.data(), data.size()));
  return out;
}

std::vector<uint8_t> DeflateStored(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  size_t at = 0;
  do {
    size_t length = std::min<size_t>(65535, data.size() - at);
    bool last = at + length == data.size();
    out.push_back(last ? 1 : 0);
    out.push_back(uint8_t(length));
    out.push_back(uint8_t(length >> 8));
    out.push_back(uint8_t(~length));
    out.push_back(uint8_t(~length >> 8));
    out.insert(out.end(), data.begin() + at, data.begin() + at + length);
    at += length;
  } while (at < data.size());
  return out;
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data) {
  // One block with the fixed Huffman codes, and matches found through hash chains: pictures are
  // long runs and repeated rows, which this catches without building code tables.
  static constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                               15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                               67, 83, 99, 115, 131, 163, 195, 227, 258};
  static constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  static constexpr uint16_t kDistanceBase[30] = {
      1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
      193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  static constexpr uint8_t kDistanceExtra[30] = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                 4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
  constexpr size_t kWindow = 32768;
  constexpr size_t kMaxLength = 258;
  constexpr int kMaxChain = 32;
  constexpr size_t kGoodLength = 64;  // long enough: stop looking for a longer match
  constexpr size_t kMaxInsert = 16;   // positions inside a longer match are not worth hashing
  constexpr size_t kHashSize = 1 << 15;

  LsbBitWriter bits;
  bits.Write(1, 1);  // the last block
  bits.Write(1, 2);  // fixed codes
  auto literal = [&](uint32_t symbol) {
    if (symbol < 144)
      PutCode(&bits, 0x30 + symbol, 8);
    else if (symbol < 256)
      PutCode(&bits, 0x190 + symbol - 144, 9);
    else if (symbol < 280)
      PutCode(&bits, symbol - 256, 7);
    else
      PutCode(&bits, 0xC0 + symbol - 280, 8);
  };

  std::vector<int32_t> head(kHashSize, -1);
  std::vector<int32_t> previous(data.size(), -1);
  auto hash = [&](size_t i) {
    return ((uint32_t(data[i]) << 10) ^ (uint32_t(data[i + 1]) << 5) ^ data[i + 2]) &
           (kHashSize - 1);
  };
  auto insert = [&](size_t i) {
    if (i + 2 >= data.size()) return;
    uint32_t h = hash(i);
    previous[i] = head[h];
    head[h] = int32_t(i);
  };

  size_t i = 0;
  while (i < data.size()) {
    size_t bestLength = 0, bestDistance = 0;
    if (i + 2 < data.size()) {
      int32_t candidate = head[hash(i)];
      const size_t limit = std::min(kMaxLength, data.size() - i);
      for (int chain = 0; candidate >= 0 && chain < kMaxChain; ++chain) {
        size_t distance = i - size_t(candidate);
        if (distance > kWindow) break;
        size_t length = 0;
        // A candidate that cannot beat the best so far is passed over at one comparison.
        const uint8_t* here = data.data() + i;
        const uint8_t* there = data.data() + candidate;
        if (bestLength > 0 && there[bestLength] != here[bestLength]) {
          candidate = previous[size_t(candidate)];
          continue;
        }
        while (length < limit && there[length] == here[length]) ++length;
        if (length > bestLength) {
          bestLength = length;
          bestDistance = distance;
          if (length >= kGoodLength || length == limit) break;
        }
        candidate = previous[size_t(candidate)];
      }
    }
    if (bestLength >= 3) {
      int code = 28;
      while (kLengthBase[code] > bestLength) --code;
      literal(257 + uint32_t(code));
      bits.Write(uint32_t(bestLength - kLengthBase[code]), kLengthExtra[code]);
      int d = 29;
      while (kDistanceBase[d] > bestDistance) --d;
      PutCode(&bits, uint32_t(d), 5);
      bits.Write(uint32_t(bestDistance - kDistanceBase[d]), kDistanceExtra[d]);
      for (size_t k = 0; k < bestLength && k < kMaxInsert; ++k) insert(i + k);
      i += bestLength;
    } else {
      literal(data[i]);
      insert(i);
      ++i;
    }
  }
  literal(256);
  return bits.Finish();
}

namespace {

// The display as rows of bytes, the leftmost pixel in the most significant bit, a row's unused
// bits clear; a set bit is a black pixel, or with `setIsWhite` a white one. PNG's rows start
// with a filter byte (0: none).
void PutRows(const device::DisplayImage& image, bool setIsWhite, bool filterByte,
             std::vector<uint8_t>* out) {
  const int32_t rowBytes = (image.width + 7) / 8;
  out->reserve(out->size() + size_t(rowBytes + (filterByte ? 1 : 0)) * image.height);
  for (int32_t y = 0; y < image.height; ++y) {
    if (filterByte) out->push_back(0);
    for (int32_t bx = 0; bx < rowBytes; ++bx) {
      uint8_t byte = 0;
      for (int32_t bit = 0; bit < 8; ++bit) {
        int32_t x = bx * 8 + bit;
        if (x < image.width && image.Pixel(x, y) != setIsWhite) byte |= uint8_t(0x80 >> bit);
      }
      out->push_back(byte);
    }
  }
}

}  // namespace

std::vector<uint8_t> EncodePbm(const device::DisplayImage& image) {
  std::string head =
      "P4\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n";
  std::vector<uint8_t> out(head.begin(), head.end());
  PutRows(image, false, false, &out);
  return out;
}

std::vector<uint8_t> EncodePng(const device::DisplayImage& image) {
  // Greyscale 1-bit: a set bit is white.
  std::vector<uint8_t> rows;
  PutRows(image, true, true, &rows);
  return Png(image.width, image.height, 1, 0, rows);
}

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

bool WritePicture(const std::string& path, const device::DisplayImage& image, std::string* error) {
  bool png = path.size() >= 4 && path.compare(path.size() - 4, 4, ".png") == 0;
  return WriteFileBytes(path, png ? EncodePng(image) : EncodePbm(image), error);
}
