// Square-wave synthesis of the speaker's tones and the 16-bit mono WAV file they are written to.
#include "host/common/wav_writer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "host/common/output_file.h"

// Mixes tones into float samples and turns those into 16-bit WAV data. ToneSampleCount fixes the
// length, MixTone adds one tone at a time into a zeroed buffer, and ToSample clips the sum.
// RenderTones does this for the whole run in memory, WriteToneWav piece by piece into a file. Both
// give the same sound, because MixTone works out phase and ramp from the tone's own start and not
// from the start of the buffer.
void MixTone(const device::Tone& tone, int32_t sampleRate, int64_t firstSample, float* out,
             size_t count) {
  if (tone.frequency <= 0 || tone.lengthMs <= 0 || tone.volume <= 0 || sampleRate <= 0) return;
  const int64_t start = tone.startMs * sampleRate / 1000;
  const int64_t length = int64_t(tone.lengthMs) * sampleRate / 1000;
  // Only the overlap of the tone and the buffer is mixed; a tone wholly outside it leaves `out`
  // alone.
  const int64_t from = std::max(start, firstSample);
  const int64_t to = std::min(start + length, firstSample + int64_t(count));
  if (from >= to) return;

  const double duty = std::clamp(tone.duty, 0, 100) / 100.0;
  const double peak = kTonePeak * std::clamp(tone.volume, 0, 100) / 100.0;
  // High for `duty` of each period and low for the rest, with no DC: a speaker passes none, and
  // a DC step under the ramp would thump.
  const float high = float(peak * 2 * (1 - duty));
  // At full volume and a duty of 25, high is 0.6 and low is -0.2: a quarter of 0.6 less three
  // quarters of 0.2 is 0.
  const float low = float(-peak * 2 * duty);
  // The ramp is at most a third of the tone, so a short tone still reaches its level.
  const int64_t ramp =
      std::max<int64_t>(1, std::min<int64_t>(int64_t(kToneRampMs) * sampleRate / 1000, length / 3));
  const double cyclesPerSample = double(tone.frequency) / sampleRate;
  for (int64_t s = from; s < to; ++s) {
    const int64_t i = s - start;
    // Taken from the index rather than summed up, so no rounding error builds up and a tone cut
    // between two buffers goes on unbroken.
    double phase = double(i) * cyclesPerSample;
    phase -= std::floor(phase);
    float value = phase < duty ? high : low;
    // The first and the last sample both have edge 1. At 44100 Hz a long tone has a ramp of 132
    // samples, so it starts at 1/132 of its level.
    int64_t edge = std::min(i + 1, length - i);
    if (edge < ramp) value *= float(edge) / float(ramp);
    // Added, not assigned, so the caller must clear the buffer before the first tone.
    out[s - firstSample] += value;
  }
}

uint64_t ToneSampleCount(const std::vector<device::Tone>& tones, int64_t endMs,
                         int32_t sampleRate) {
  // A negative `endMs` counts as 0, and a tone that ends later extends the run.
  int64_t lastMs = std::max<int64_t>(0, endMs);
  for (const device::Tone& t : tones) lastMs = std::max(lastMs, t.startMs + t.lengthMs);
  return uint64_t(lastMs) * uint64_t(std::max(0, sampleRate)) / 1000;
}

namespace {

int16_t ToSample(float mixed) {
  // Clamping comes before the conversion, since loud overlaps can pass 1.0 and would not fit an
  // int16_t.
  return int16_t(std::lround(std::clamp(mixed, -1.0f, 1.0f) * 32767.0f));
}

std::vector<uint8_t> WavHeader(uint64_t samples, int32_t sampleRate) {
  if (samples > kMaxWavSamples) throw std::length_error("too many samples for a WAV file");
  const uint32_t dataBytes = uint32_t(samples * 2);
  std::vector<uint8_t> out;
  out.reserve(44);
  // Takes a four-letter literal and drops its terminating zero.
  auto text = [&](const char(&s)[5]) { out.insert(out.end(), s, s + 4); };
  auto u16 = [&](uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  text("RIFF");
  // RIFF counts what follows its first 8 bytes: the other 36 of this 44-byte header, then the
  // data. kMaxWavSamples keeps the sum within 32 bits.
  u32(36 + dataBytes);
  text("WAVE");
  text("fmt ");
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(uint32_t(sampleRate));
  // Bytes per second, then bytes per sample frame, then bits per sample.
  u32(uint32_t(sampleRate) * 2);
  u16(2);
  u16(16);
  text("data");
  u32(dataBytes);
  return out;
}

}  // namespace

std::vector<int16_t> RenderTones(const std::vector<device::Tone>& tones, int64_t endMs,
                                 int32_t sampleRate) {
  const size_t count = size_t(ToneSampleCount(tones, endMs, sampleRate));
  std::vector<float> mix(count, 0.0f);
  for (const device::Tone& t : tones) MixTone(t, sampleRate, 0, mix.data(), count);
  std::vector<int16_t> samples(count);
  for (size_t i = 0; i < count; ++i) samples[i] = ToSample(mix[i]);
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
                  std::string* error, int32_t sampleRate) {
  const uint64_t count = ToneSampleCount(tones, endMs, sampleRate);
  // Checked before the file is opened, so a run that is too long touches nothing and WavHeader
  // cannot throw below.
  if (count > kMaxWavSamples) {
    *error = "cannot write " + path + ": " + std::to_string(count) +
             " samples are more than a WAV file can hold";
    return false;
  }
  OutputFile out;
  if (!out.Open(path, error)) return false;
  // The header goes first with its final sizes, so the loop must write exactly `count` samples.
  const std::vector<uint8_t> header = WavHeader(count, sampleRate);
  out.Write(header.data(), header.size());
  constexpr size_t kPiece = 1 << 16;
  std::vector<float> mix(kPiece);
  std::vector<uint8_t> bytes(kPiece * 2);
  for (uint64_t first = 0; first < count; first += kPiece) {
    const size_t n = size_t(std::min<uint64_t>(kPiece, count - first));
    std::fill(mix.begin(), mix.begin() + std::ptrdiff_t(n), 0.0f);
    for (const device::Tone& t : tones) MixTone(t, sampleRate, int64_t(first), mix.data(), n);
    for (size_t i = 0; i < n; ++i) {
      const auto s = uint16_t(ToSample(mix[i]));
      bytes[2 * i] = uint8_t(s);
      bytes[2 * i + 1] = uint8_t(s >> 8);
    }
    out.Write(bytes.data(), n * 2);
  }
  // Write returns nothing, so a failure in the loop shows up here.
  return out.Commit(error);
}
