// Fuzz target: the session file's decoder, and the game woken from what it accepts. A refused file
// comes with a reason; an accepted one of this version, without sections it skipped, is exactly
// what the encoder writes for the log it returns, and any accepted one reads back the same once
// written again. A short accepted session is woken with the real game on the virtual clock, twice:
// both wakes must show the same picture on a display of the log's size. The first byte chooses:
// odd, the file's bytes as they are; even, the same with the checksum made right, so that the
// search reaches the log behind it.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/session/handheld.h"
#include "host/session/session_log.h"
#include "platform/crc32.h"
#include "platform/module.h"

namespace {

// Longer sessions cost seconds of play each; what a wake does is seen in a few.
constexpr int64_t kMaxWokenTicks = 1500;
constexpr size_t kMaxWokenInputs = 300;

device::DisplayImage Woken(const SessionLog& log) {
  HandheldSetup setup;
  setup.module = &RimModuleHeader;
  std::string error;
  const std::unique_ptr<device::Device> device = ReplaySession(log, setup, &error);
  if (device == nullptr) std::abort();  // the game always starts
  device::DisplayImage picture = device->ReadDisplay();
  device->PowerOff();
  return picture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  if ((data[0] & 1) == 0 && bytes.size() >= 8) {
    const uint32_t crc = Crc32(bytes.data(), bytes.size() - 4);
    for (size_t k = 0; k < 4; ++k)
      bytes[bytes.size() - 4 + k] = static_cast<uint8_t>(crc >> (8 * k));
  }
  SessionLog log;
  SessionDecodeNotes notes;
  std::string why;
  if (!DecodeSession(bytes, &log, &why, &notes)) {
    if (why.empty() || why.find('\n') != std::string::npos) std::abort();
    if (notes.newer != (why == "written by a newer Leapwick")) std::abort();
    return 0;
  }
  const std::vector<uint8_t> again = EncodeSession(log);
  if (notes.version == 3 && notes.skippedSections == 0 && notes.tailBytes == 0 && notes.cut == 0 &&
      again != bytes)
    std::abort();
  SessionLog back;
  if (!DecodeSession(again, &back, &why) || !(back == log)) std::abort();

  // A replay runs from power-on to the log's tick, whatever its start.
  if (log.tick > kMaxWokenTicks || log.inputs.size() > kMaxWokenInputs) return 0;
  const device::DisplayImage first = Woken(log);
  const device::DisplaySize display = device::DisplaySizeOf(log.type);
  if (first.width != display.width || first.height != display.height) std::abort();
  if (!(Woken(log) == first)) std::abort();  // one log, one handheld
  return 0;
}
