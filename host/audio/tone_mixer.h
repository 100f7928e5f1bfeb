// The speaker as a stream of samples: the audio callback's mixer, and the host side that places
// each device tone on the stream at a small, steady latency.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "host/audio/tone_queue.h"
#include "host/audio/tone_synth.h"

// Audio callback side. Render allocates nothing and takes no lock.
class ToneMixer {
 public:
  static constexpr size_t kMaxActive = 32;

  ToneMixer(ToneQueue* queue, int32_t sampleRate)
      : queue_(queue), sampleRate_(sampleRate), synth_(sampleRate) {}

  // Fills `out` with the next `count` samples of the stream: every queued tone that sounds in
  // them, mixed and finished as the WAV file is (tone_synth.h).
  void Render(int16_t* out, size_t count);
  // Samples rendered so far; any thread may read it.
  int64_t Position() const { return position_.load(std::memory_order_acquire); }
  // Before the first Render: the stream starts at sample `position`, so that tones queued while
  // the sound device was opening keep their places.
  void StartAt(int64_t position) { position_.store(position, std::memory_order_release); }
  // Any thread: the next Render drops every tone, sounding or queued (a frozen device is silent).
  void Silence() { silence_.store(true, std::memory_order_release); }
  // Any thread: the volume in percent, 0 to 100; a change glides in without a click.
  void SetVolume(int32_t percent) { synth_.SetVolume(percent); }
  int32_t Volume() const { return synth_.Volume(); }

 private:
  static constexpr size_t kBlock = 512;
  ToneQueue* queue_;
  int32_t sampleRate_;
  ToneSynth synth_;
  ScheduledTone active_[kMaxActive];
  size_t activeCount_ = 0;
  std::atomic<int64_t> position_{0};
  std::atomic<bool> silence_{false};
  float mix_[kBlock] = {};
};

// Host side: maps device milliseconds to stream samples. The first tone starts `latencySamples`
// after the stream's current position; later tones keep their device spacing exactly, until the
// two clocks have drifted so far (or the device was frozen) that a tone would start in the past
// or too late, and the mapping is set again.
class ToneScheduler {
 public:
  ToneScheduler(int32_t sampleRate, int64_t latencySamples)
      : sampleRate_(sampleRate), latency_(latencySamples) {}

  int64_t Schedule(int64_t toneStartMs, int64_t deviceNowMs, int64_t streamPosition);
  void Reset() { synced_ = false; }

 private:
  int32_t sampleRate_;
  int64_t latency_;
  bool synced_ = false;
  int64_t offset_ = 0;  // stream sample = device ms * rate / 1000 + offset_
};
