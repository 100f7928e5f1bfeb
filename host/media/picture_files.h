// Pictures of the display as files: binary PBM (P4) and PNG, written with our own small encoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/common/output_file.h"
#include "platform/crc32.h"
#include "platform/device/device.h"

// Binary PBM of the display: 1 = black, rows packed most significant bit first.
std::vector<uint8_t> EncodePbm(const device::DisplayImage& image);
// 1-bit greyscale PNG of the display (black pixels black, the rest white).
std::vector<uint8_t> EncodePng(const device::DisplayImage& image);
// 8-bit RGB PNG of any picture (for example a scaled, coloured screenshot): width * height * 3
// bytes, row by row.
std::vector<uint8_t> EncodePngRgb(int32_t width, int32_t height, const std::vector<uint8_t>& rgb);

// PNG when the path ends in ".png", PBM otherwise, written whole or not at all. False with a
// reason when it cannot be written.
bool WritePicture(const std::string& path, const device::DisplayImage& image, std::string* error);

// The checksum zlib uses (PNG's CRC-32 is platform/crc32.h).
uint32_t Adler32(const uint8_t* data, size_t size);
// A zlib stream of `data`, as PNG's IDAT wants it: a Deflate stream with its header and Adler32.
std::vector<uint8_t> ZlibCompress(const std::vector<uint8_t>& data);
// Raw deflate streams: compressed with the fixed codes, or stored (uncompressed blocks).
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data);
std::vector<uint8_t> DeflateStored(const std::vector<uint8_t>& data);
