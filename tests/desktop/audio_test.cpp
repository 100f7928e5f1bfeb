// The audio path: the callback's queue and mixer, the placing of device tones on the stream, and
// the SDL device opened on the dummy driver.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/audio/audio_output.h"
#include "host/audio/tone_mixer.h"
#include "host/common/wav_writer.h"

namespace {

constexpr int32_t kRate = 44100;

device::Tone MakeTone(int32_t frequency, int32_t lengthMs, int32_t volume = 100,
                      int32_t duty = 50) {
  device::Tone tone;
  tone.frequency = frequency;
  tone.lengthMs = lengthMs;
  tone.volume = volume;
  tone.duty = duty;
  return tone;
}

TEST(ToneQueue, KeepsOrderRefusesWhenFullAndCrossesThreads) {
  ToneQueue queue;
  for (size_t i = 0; i < ToneQueue::kCapacity; ++i) {
    ASSERT_TRUE(queue.Push({int64_t(i), MakeTone(440, 10)}));
  }
  EXPECT_FALSE(queue.Push({-1, MakeTone(440, 10)}));
  ScheduledTone tone;
  for (size_t i = 0; i < ToneQueue::kCapacity; ++i) {
    ASSERT_TRUE(queue.Pop(&tone));
    EXPECT_EQ(tone.startSample, int64_t(i));
  }
  EXPECT_FALSE(queue.Pop(&tone));

  // One producer and one consumer at once: every tone arrives, once, in order.
  constexpr int64_t kCount = 20000;
  std::thread producer([&] {
    for (int64_t i = 0; i < kCount;) {
      if (queue.Push({i, MakeTone(440, 10)})) ++i;
    }
  });
  int64_t expected = 0;
  while (expected < kCount) {
    if (queue.Pop(&tone)) {
      ASSERT_EQ(tone.startSample, expected);
      ++expected;
    }
  }
  producer.join();
}

TEST(ToneMixer, RendersLikeTheOfflineMixWhateverTheCallbackSizes) {
  // Two overlapping tones and one after a gap, against the same mix done in one piece.
  const ScheduledTone tones[] = {
      {100, MakeTone(440, 30)}, {900, MakeTone(660, 40, 50, 25)}, {4000, MakeTone(1000, 5)}};
  constexpr size_t kTotal = 6000;
  std::vector<float> expected(kTotal, 0.0f);
  for (const ScheduledTone& t : tones) {
    device::Tone tone = t.tone;
    tone.startMs = 0;
    MixTone(tone, kRate, -t.startSample, expected.data(), kTotal);
  }
  for (size_t chunk : {size_t(1), size_t(37), size_t(512), size_t(1500)}) {
    ToneQueue queue;
    ToneMixer mixer(&queue, kRate);
    for (const ScheduledTone& t : tones) queue.Push(t);
    std::vector<int16_t> out(kTotal);
    for (size_t at = 0; at < kTotal; at += chunk) {
      mixer.Render(out.data() + at, std::min(chunk, kTotal - at));
    }
    EXPECT_EQ(mixer.Position(), int64_t(kTotal));
    int differences = 0;
    for (size_t i = 0; i < kTotal; ++i) {
      const int expectedSample = int(std::lround(std::clamp(expected[i], -1.0f, 1.0f) * 32767));
      if (std::abs(out[i] - expectedSample) > 1) ++differences;
    }
    EXPECT_EQ(differences, 0) << "callback size " << chunk;
    EXPECT_EQ(out[99], 0);
    EXPECT_NE(out[1000], 0);
  }
}

TEST(ToneMixer, SilenceDropsSoundingAndQueuedTones) {
  ToneQueue queue;
  ToneMixer mixer(&queue, kRate);
  queue.Push({0, MakeTone(440, 1000)});
  std::vector<int16_t> out(512);
  mixer.Render(out.data(), out.size());
  EXPECT_NE(*std::max_element(out.begin(), out.end()), 0);
  queue.Push({600, MakeTone(440, 1000)});
  mixer.Silence();
  mixer.Render(out.data(), out.size());
  EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0);
  EXPECT_EQ(*std::min_element(out.begin(), out.end()), 0);
}

TEST(ToneScheduler, KeepsDeviceSpacingAndResyncsWhenAToneWouldBeLate) {
  ToneScheduler scheduler(kRate, 1024);
  // The first tone: the latency after the stream's position.
  EXPECT_EQ(scheduler.Schedule(1000, 1000, 50000), 51024);
  // A tone handed over before it starts keeps its distance, though the stream moved meanwhile.
  EXPECT_EQ(scheduler.Schedule(1150, 1000, 51024), 51024 + 6615);
  // Later tones keep their device spacing, though the stream position is read at other moments.
  EXPECT_EQ(scheduler.Schedule(1100, 1103, 54500), 51024 + 4410);
  EXPECT_EQ(scheduler.Schedule(1200, 1200, 58900), 51024 + 8820);
  // The device was frozen for a while: the stream ran on, so the mapping is set again.
  EXPECT_EQ(scheduler.Schedule(1300, 1300, 200000), 201024);
  EXPECT_EQ(scheduler.Schedule(1310, 1310, 200100), 201024 + 441);
}

TEST(AudioOutput, OpensTheDummyDriverAndPlaysThroughIt) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  AudioOutput audio;
  std::string notice;
  const bool opened = audio.Open(&notice);
#if LEAPWICK_AUDIO
  ASSERT_TRUE(opened) << notice;
  device::Tone tone = MakeTone(440, 50);
  audio.Play({tone}, 0);
  audio.SetPaused(true);
  audio.Play({tone}, 10);  // paused: nothing queued, nothing breaks
  audio.SetPaused(false);
#else
  EXPECT_FALSE(opened);
  EXPECT_FALSE(notice.empty());
#endif
}

}  // namespace

namespace {

// SDL's disk driver writes what the callback produced to a file, in real time.
TEST(AudioOutput, TonesReachTheSoundDeviceWithTheirPitchLengthAndSpacing) {
#if LEAPWICK_AUDIO
  const std::string path = ::testing::TempDir() + "leapwick_audio_" + std::to_string(getpid());
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "0", 1);
  {
    AudioOutput audio;
    std::string notice;
    ASSERT_TRUE(audio.Open(&notice)) << notice;
    device::Tone low = MakeTone(441, 100);
    device::Tone high = MakeTone(882, 50, 100, 25);
    high.startMs = 150;
    audio.Play({low, high}, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::ifstream file(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);

  // The sounding stretches: runs of samples with no silence longer than a few samples inside.
  struct Run {
    size_t start, end;
  };
  std::vector<Run> runs;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (samples[i] == 0) continue;
    if (!runs.empty() && i - runs.back().end < 50) {
      runs.back().end = i + 1;
    } else {
      runs.push_back({i, i + 1});
    }
  }
  ASSERT_EQ(runs.size(), 2u);
  auto crossings = [&](const Run& run) {
    int count = 0;
    for (size_t i = run.start + 1; i < run.end; ++i) {
      if ((samples[i - 1] < 0) != (samples[i] < 0)) ++count;
    }
    return count;
  };
  // 100 ms of 441 Hz: 44 periods, two sign changes each; 50 ms of 882 Hz likewise.
  EXPECT_NEAR(double(runs[0].end - runs[0].start), 4410.0, 10.0);
  EXPECT_NEAR(double(runs[1].end - runs[1].start), 2205.0, 10.0);
  EXPECT_NEAR(crossings(runs[0]), 88, 2);
  EXPECT_NEAR(crossings(runs[1]), 88, 2);
  // The device's 150 ms between the starts, exactly.
  EXPECT_EQ(runs[1].start - runs[0].start, 6615u);
  // The edges ramp in: the first samples are small, not a full step.
  EXPECT_LT(std::abs(samples[runs[0].start]), 2000);
#endif
}

}  // namespace
