// Square-wave synthesis of the speaker's tones and the 16-bit mono WAV file they are written to.
#include "host/common/wav_writer.h"

#include <algorithm>
#include <cmath>

void MixTone(const device::Tone& tone, int32_t sampleRate, int64_t firstSample, float* out,
             size_t count) {
  if (tone.frequency <= 0 || tone.lengthMs <= 0 || tone.volume <= 0 || sampleRate <= 0) return;
  const int64_t start = tone.startMs * sampleRate / 1000;
  const int64_t length = int64_t(tone.lengthMs) * sampleRate / 1000;
  const int64_t from = std::max(start, firstSample);
  const int64_t to = std::min(start + length, firstSample + int64_t(count));
  if (from >= to) return;

  const double duty = std::clamp(tone.duty, 0, 100) / 100.0;
  const double peak = kTonePeak * std::clamp(tone.volume, 0, 100) / 100.0;
  // High for `duty` of each period and low for the rest, with no DC: a speaker passes none, and
  // a DC step under the ramp would thump.
  const float high = float(peak * 2 * (1 - duty));
  const float low = float(-peak * 2 * duty);
  // The ramp is at most a third of the tone, so a short tone still reaches its level.
  const int64_t ramp =
      std::max<int64_t>(1, std::min<int64_t>(int64_t(kToneRampMs) * sampleRate / 1000, length / 3));
  const double cyclesPerSample = double(tone.frequency) / sampleRate;
  for (int64_t s = from; s < to; ++s) {
    const int64_t i = s - start;
    double phase = double(i) * cyclesPerSample;
    phase -= std::floor(phase);
    float value = phase < duty ? high : low;
    int64_t edge = std::min(i + 1, length - i);
    if (edge < ramp) value *= float(edge) / float(ramp);
    out[s - firstSample] += value;
  }
}

std::vector<int16_t> RenderTones(const std::vector<device::Tone>& tones, int64_t endMs,
                                 int32_t sampleRate) {
  int64_t lastMs = std::max<int64_t>(0, endMs);
  for (const device::Tone& t : tones) lastMs = std::max(lastMs, t.startMs + t.lengthMs);
  const size_t count = size_t(lastMs * sampleRate / 1000);
  std::vector<float> mix(count, 0.0f);
  for (const device::Tone& t : tones) MixTone(t, sampleRate, 0, mix.data(), count);
  std::vector<int16_t> samples(count);
  for (size_t i = 0; i < count; ++i)
    samples[i] = int16_t(std::lround(std::clamp(mix[i], -1.0f, 1.0f) * 32767.0f));
  return samples;
}

std::vector<uint8_t> EncodeWav(const std::vector<int16_t>& samples, int32_t sampleRate) {
  const uint32_t dataBytes = uint32_t(samples.size() * 2);
  std::vector<uint8_t> out(44 + size_t(dataBytes));
  size_t at = 0;
  auto text = [&](const char(&s)[5]) {
    for (int i = 0; i < 4; ++i) out[at++] = uint8_t(s[i]);
  };
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at++] = uint8_t(v >> (8 * i));
  };
  auto u16 = [&](uint16_t v) {
    out[at++] = uint8_t(v);
    out[at++] = uint8_t(v >> 8);
  };
  text("RIFF");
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
  for (int16_t s : samples) u16(uint16_t(s));
  return out;
}
