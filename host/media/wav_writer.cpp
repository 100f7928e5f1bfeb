// The speaker's tones rendered whole through the shared synthesis, and the WAV file they go to.
#include "host/media/wav_writer.h"

#include <algorithm>
#include <stdexcept>

#include "host/common/output_file.h"

// Turns a list of tones into 16-bit mono samples and those into WAV bytes. The sample count comes
// first, since it sizes the buffers and the header; then the stream is mixed as floats and
// finished by a synth that runs from the first sample to the last. Whether the result stays in
// memory or goes to a file, the same piece renderer and the same header builder make it.
uint64_t ToneSampleCount(const std::vector<device::Tone>& tones, int64_t endMs,
                         int32_t sampleRate) {
  int64_t lastMs = std::max<int64_t>(0, endMs);
  for (const device::Tone& t : tones) lastMs = std::max(lastMs, t.startMs + t.lengthMs);
  return uint64_t(lastMs) * uint64_t(std::max(0, sampleRate)) / 1000;
}

namespace {

// Samples [first, first + count) of the stream: every tone that sounds in them, mixed and
// finished by `synth`, which must have seen every sample before `first`.
void RenderPiece(const std::vector<device::Tone>& tones, int32_t sampleRate, uint64_t first,
                 float* mix, int16_t* out, size_t count, ToneSynth* synth) {
  // The file writer passes the same buffer for every piece, so the last piece's sums must go
  // before new tones are mixed in.
  std::fill(mix, mix + count, 0.0f);
  for (const device::Tone& t : tones) MixTone(t, sampleRate, int64_t(first), mix, count);
  synth->Finish(mix, out, count);
}

std::vector<uint8_t> WavHeader(uint64_t samples, int32_t sampleRate) {
  // At the limit of 2147483629 samples the data takes 4294967258 bytes, and 36 more still fit the
  // 32-bit size fields.
  if (samples > kMaxWavSamples) throw std::length_error("too many samples for a WAV file");
  const uint32_t dataBytes = uint32_t(samples * 2);
  std::vector<uint8_t> out;
  out.reserve(44);
  // The array type takes four-letter literals only and drops their closing NUL.
  auto text = [&](const char(&s)[5]) { out.insert(out.end(), s, s + 4); };
  // Low byte first whatever the machine's own order: 0x0102 goes out as 02 01.
  auto u16 = [&](uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  text("RIFF");
  // Counts what follows this field: the 44-byte header less its first 8 bytes, plus the samples.
  u32(36 + dataBytes);
  text("WAVE");
  text("fmt ");
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(uint32_t(sampleRate));
  u32(uint32_t(sampleRate) * 2);
  u16(2);
  u16(16);
  text("data");
  u32(dataBytes);
  return out;
}

}  // namespace

std::vector<int16_t> RenderTones(const std::vector<device::Tone>& tones, int64_t endMs,
                                 int32_t sampleRate, int32_t volume) {
  const size_t count = size_t(ToneSampleCount(tones, endMs, sampleRate));
  std::vector<float> mix(count);
  std::vector<int16_t> samples(count);
  ToneSynth synth(sampleRate, volume);
  RenderPiece(tones, sampleRate, 0, mix.data(), samples.data(), count, &synth);
  return samples;
}

std::vector<uint8_t> EncodeWav(const std::vector<int16_t>& samples, int32_t sampleRate) {
  std::vector<uint8_t> out = WavHeader(samples.size(), sampleRate);
  out.reserve(out.size() + samples.size() * 2);
  for (int16_t s : samples) {
    out.push_back(uint8_t(uint16_t(s)));
    out.push_back(uint8_t(uint16_t(s) >> 8));
  }
  return out;
}

bool WriteToneWav(const std::string& path, const std::vector<device::Tone>& tones, int64_t endMs,
                  std::string* error, int32_t sampleRate, int32_t volume) {
  const uint64_t count = ToneSampleCount(tones, endMs, sampleRate);
  // Tested before the file is opened, and before WavHeader could throw.
  if (count > kMaxWavSamples) {
    *error = "cannot write " + path + ": " + std::to_string(count) +
             " samples are more than a WAV file can hold";
    return false;
  }
  OutputFile out;
  if (!out.Open(path, error)) return false;
  const std::vector<uint8_t> header = WavHeader(count, sampleRate);
  out.Write(header.data(), header.size());
  constexpr size_t kPiece = 1 << 16;
  std::vector<float> mix(kPiece);
  std::vector<int16_t> samples(kPiece);
  std::vector<uint8_t> bytes(kPiece * 2);
  // One synth serves all pieces in order; a new one for each piece would not have seen the samples
  // before it.
  ToneSynth synth(sampleRate, volume);
  for (uint64_t first = 0; first < count; first += kPiece) {
    // The last piece may be short: 70000 samples go as 65536 and 4464.
    const size_t n = size_t(std::min<uint64_t>(kPiece, count - first));
    RenderPiece(tones, sampleRate, first, mix.data(), samples.data(), n, &synth);
    for (size_t i = 0; i < n; ++i) {
      const auto s = uint16_t(samples[i]);
      bytes[2 * i] = uint8_t(s);
      bytes[2 * i + 1] = uint8_t(s >> 8);
    }
    out.Write(bytes.data(), n * 2);
  }
  return out.Commit(error);
}
