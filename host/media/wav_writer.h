// The speaker's tones rendered whole (tone_synth.h makes the sound, as the live mixer does), and
// the 16-bit mono WAV files they are written to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/audio/tone_synth.h"
#include "platform/device/device.h"

// Every tone mixed, from time 0 to at least `endMs` (longer if a tone runs past it), at the
// listener's volume in percent.
std::vector<int16_t> RenderTones(const std::vector<device::Tone>& tones, int64_t endMs,
                                 int32_t sampleRate = kToneSampleRate, int32_t volume = 100);
// The most samples a WAV file can hold: its sizes are 32-bit.
constexpr uint64_t kMaxWavSamples = (0xFFFFFFFFull - 36) / 2;
// How many samples RenderTones gives for these tones and `endMs`.
uint64_t ToneSampleCount(const std::vector<device::Tone>& tones, int64_t endMs,
                         int32_t sampleRate = kToneSampleRate);
// A RIFF/WAVE file: PCM, 16 bits, one channel. Throws std::length_error for more than
// kMaxWavSamples samples.
std::vector<uint8_t> EncodeWav(const std::vector<int16_t>& samples,
                               int32_t sampleRate = kToneSampleRate);
// The tones as a WAV file at `path`, written whole or not at all, mixed a piece at a time so
// that a long run needs little memory. False with the reason (also for a run too long for a
// WAV file).
bool WriteToneWav(const std::string& path, const std::vector<device::Tone>& tones, int64_t endMs,
                  std::string* error, int32_t sampleRate = kToneSampleRate, int32_t volume = 100);
