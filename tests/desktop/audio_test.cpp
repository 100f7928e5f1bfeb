// The audio path: the callback's queue and mixer (the same samples as the WAV file, for the
// whole of level 1-1, with each tone's pitch, length and spacing and no click at its edges), the
// placing of device tones on the stream, the volume, and the SDL device on the dummy and disk
// drivers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "dialogs/settings_store.h"
#include "host/audio/audio_output.h"
#include "host/audio/tone_mixer.h"
#include "host/media/wav_writer.h"
#include "host/script/script.h"
#include "platform/module.h"
#include "tests/host/sound_probe.h"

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

// The live mixer's stream for `tones`, each placed at its device time, handed over the way a host
// does (a little ahead of the callback) and rendered in callbacks of the sizes given, in turn.
std::vector<int16_t> LiveMix(const std::vector<device::Tone>& tones, size_t total,
                             const std::vector<size_t>& callbackSizes, int32_t volume = 100) {
  ToneQueue queue;
  ToneMixer mixer(&queue, kRate);
  mixer.SetVolume(volume);
  std::vector<int16_t> out(total);
  size_t next = 0, at = 0;
  for (size_t call = 0; at < total; ++call) {
    while (next < tones.size() && tones[next].startMs * kRate / 1000 < int64_t(at) + 4096) {
      device::Tone tone = tones[next++];
      const int64_t start = tone.startMs * kRate / 1000;
      EXPECT_TRUE(queue.Push({start, tone}));
    }
    const size_t n = std::min(callbackSizes[call % callbackSizes.size()], total - at);
    mixer.Render(out.data() + at, n);
    at += n;
  }
  EXPECT_EQ(mixer.Position(), int64_t(total));
  return out;
}

size_t FirstDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  if (a.size() != b.size()) return std::min(a.size(), b.size());
  return size_t(std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin());
}

TEST(ToneMixer, RendersTheWavFilesSamplesWhateverTheCallbackSizes) {
  // Two overlapping tones and one after a gap, against the WAV writer's render of them.
  const std::vector<device::Tone> tones = {
      {2, 440, 30, 100, 50}, {20, 660, 40, 50, 25}, {90, 1000, 5, 100, 50}};
  const std::vector<int16_t> wav = RenderTones(tones, 140);
  for (size_t chunk : {size_t(1), size_t(37), size_t(512), size_t(1500)}) {
    const std::vector<int16_t> live = LiveMix(tones, wav.size(), {chunk});
    EXPECT_EQ(FirstDifference(live, wav), wav.size()) << "callback size " << chunk;
    EXPECT_EQ(live[87], 0);
    EXPECT_NE(live[1000], 0);
  }
  // And at another volume.
  EXPECT_EQ(
      FirstDifference(LiveMix(tones, wav.size(), {512}, 30), RenderTones(tones, 140, kRate, 30)),
      wav.size());
}

// The speaker's log of level 1-1 played from its menu entry with the music on: the tunes and the
// sounds of the level, at the game's own volume and duty.
std::vector<device::Tone> LevelOneTones(int64_t* endMs) {
  Script script;
  std::string error;
  EXPECT_TRUE(LoadScript(LEAPWICK_SOURCE_DIR "/tests/playthroughs/level1.txt", &script, &error))
      << error;
  device::Device dev(device::DeviceConfig{});
  dev.PresetRecord("LeapwickOptions", MusicSwitchId, {1});
  dev.PresetRecord("LeapwickOptions", SoundsSwitchId, {1});
  EXPECT_TRUE(dev.PowerOn(&RimModuleHeader, &error)) << error;
  for (const ScriptEvent& e : script.events) {
    if (e.kind != ScriptEventKind::Shot) dev.PostInputAtTick(e.tick, Script::ToInput(e));
  }
  dev.RunUntilTick(script.LastTick() + 100);
  *endMs = dev.NowMs();
  std::vector<device::Tone> tones = dev.TonesSince(0);
  dev.PowerOff();
  return tones;
}

TEST(ToneMixer, LevelOneSoundsTheSameLiveAndInTheWavFileAndEachToneAsItsLogSays) {
  int64_t endMs = 0;
  const std::vector<device::Tone> tones = LevelOneTones(&endMs);
  ASSERT_GT(tones.size(), 100u);
  const std::vector<int16_t> wav = RenderTones(tones, endMs);
  // Sample for sample, through callbacks of the sizes sound servers ask for.
  const std::vector<int16_t> live = LiveMix(tones, wav.size(), {512, 441, 1024, 256});
  ASSERT_EQ(FirstDifference(live, wav), wav.size());

  // Each tone with no other sounding around it, against its line in the log.
  const int64_t ms = kRate / 1000, ramp = kToneRampMs * kRate / 1000;  // ms: near enough
  int checked = 0;
  int64_t lastOnset = -1, lastStart = 0;
  for (size_t i = 0; i < tones.size(); ++i) {
    const device::Tone& t = tones[i];
    const int64_t start = t.startMs * kRate / 1000, end = start + t.lengthMs * kRate / 1000;
    const bool alone =
        (i == 0 || tones[i - 1].startMs + tones[i - 1].lengthMs + 2 <= t.startMs) &&
        (i + 1 == tones.size() || t.startMs + t.lengthMs + 2 <= tones[i + 1].startMs);
    if (!alone) {
      lastOnset = -1;
      continue;
    }
    SCOPED_TRACE(testing::Message() << "tone at " << t.startMs << " ms, " << t.frequency << " Hz");
    ++checked;
    const int swing = int(2 * kTonePeak * t.volume / 100 * 32767);
    // Where it is heard: above 2 % of its swing.
    int64_t onset = -1, offset = -1;
    for (int64_t s = start - ms; s < end + ms; ++s) {
      if (std::abs(int(wav[size_t(s)])) <= swing / 50) continue;
      if (onset < 0) onset = s;
      offset = s + 1;
    }
    ASSERT_GE(onset, 0);
    // Its length: heard from within the first half of the ramp in to within the last half of
    // the ramp out (the low-pass lags by a sample or two), and never outside it.
    EXPECT_GE(onset, start);
    EXPECT_LE(onset, start + ramp / 2);
    EXPECT_GE(offset, end - ramp / 2);
    EXPECT_LE(offset, end + 5);
    if (lastOnset >= 0) {
      EXPECT_NEAR(double(onset - lastOnset), double(start - lastStart), double(ms) / 2);
    }
    lastOnset = onset;
    lastStart = start;
    EXPECT_NEAR(sound_probe::Pitch(wav, start + ramp, end - ramp, kRate), t.frequency,
                t.frequency * 0.002);
    // No click: small at both ends, and only small steps through the first and last sixth of
    // each ramp (a hard edge steps by a large part of the swing at once).
    EXPECT_LT(std::abs(wav[size_t(start)]), swing / 100);
    EXPECT_LT(std::abs(wav[size_t(end - 1)]), swing / 100);
    EXPECT_LT(sound_probe::MaxStep(wav, start - 5, start + ramp / 6), swing * 4 / 100);
    EXPECT_LT(sound_probe::MaxStep(wav, end - ramp / 6, end + ramp / 6), swing * 4 / 100);
    // The small speaker's soft top: little is left above 8 kHz.
    EXPECT_LT(sound_probe::Decibels(sound_probe::ShareAbove(wav, start, end + ms, kRate, 8000)),
              -30);
  }
  EXPECT_GT(checked, 100);
}

TEST(ToneMixer, AToneThatArrivesLateStartsWholeRatherThanCutIn) {
  ToneQueue queue;
  ToneMixer mixer(&queue, kRate);
  std::vector<int16_t> out(5000);
  mixer.Render(out.data(), 1000);
  const device::Tone tone{0, 441, 50, 100, 50};
  queue.Push({500, tone});  // half a thousand samples late
  mixer.Render(out.data() + 1000, 4000);
  const std::vector<int16_t> whole = RenderTones({tone}, 100);
  for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(out[i], 0);
  for (size_t i = 0; i < 4000; ++i) ASSERT_EQ(out[1000 + i], whole[i]) << i;
}

TEST(ToneMixer, AStreamStartedLateKeepsTheTonesToComeInTheirPlaces) {
  // The sound device opened 50 ms into the stream that the tones were placed on: those due by
  // then begin at once, whole; the one still to come sounds where it was placed. The same as a
  // stream from sample 0 with the tones moved by those 50 ms.
  const ScheduledTone tones[] = {
      {0, MakeTone(440, 40)}, {200, MakeTone(660, 30)}, {4410, MakeTone(880, 20)}};
  constexpr int64_t kStart = 2205;
  constexpr size_t kTotal = 4410;
  ToneQueue late;
  ToneMixer opened(&late, kRate);
  ToneQueue early;
  ToneMixer moved(&early, kRate);
  for (const ScheduledTone& t : tones) {
    late.Push(t);
    early.Push({std::max<int64_t>(0, t.startSample - kStart), t.tone});
  }
  opened.StartAt(kStart);
  std::vector<int16_t> out(kTotal);
  opened.Render(out.data(), kTotal);
  EXPECT_EQ(opened.Position(), kStart + int64_t(kTotal));
  std::vector<int16_t> expected(kTotal);
  moved.Render(expected.data(), kTotal);
  EXPECT_EQ(FirstDifference(out, expected), kTotal);
  // The third tone starts 2205 samples in, after a silence.
  EXPECT_EQ(*std::max_element(out.begin() + 1900, out.begin() + 2205), 0);
  EXPECT_GT(*std::max_element(out.begin() + 2205, out.end()), 1000);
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

// SDL's disk driver writes what the callback produced to a file, in real time. The device opened
// at once, or on its own thread while the tones are handed over (as the hosts open it).
void ExpectTonesOnTheSoundDevice(bool inBackground) {
#if LEAPWICK_AUDIO
  SCOPED_TRACE(inBackground ? "opened in the background" : "opened at once");
  const std::string path = ::testing::TempDir() + "leapwick_audio_" + std::to_string(getpid());
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "0", 1);
  device::Tone low = MakeTone(441, 100);
  device::Tone high = MakeTone(882, 50, 100, 25);
  high.startMs = 150;
  {
    AudioOutput audio;
    audio.SetVolume(60);  // before the device opens, as the hosts do
    EXPECT_EQ(audio.Volume(), 60);
    if (inBackground) {
      audio.OpenInBackground(false);
    } else {
      std::string notice;
      ASSERT_TRUE(audio.Open(&notice)) << notice;
    }
    audio.Play({low, high}, 0);
    EXPECT_EQ(audio.FinishOpening(), "");
    EXPECT_TRUE(audio.IsOpen());
    // The disk driver writes as fast as it is let run, and on a busy machine the stream may be
    // well on before the tones go in, at the stream's place then: wait for a second of sound
    // after that place (more than the tones' 300 ms), however busy the machine.
    std::error_code code;
    uintmax_t placed = std::filesystem::file_size(path, code);
    if (code) placed = 0;  // not made yet: the stream has not begun
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::filesystem::file_size(path, code) < placed + uintmax_t(kRate) * 2 &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::ifstream file(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);

  // Wherever the stream placed the first tone, from there on it is the WAV file's sound of the
  // two: the pitch, the lengths, the 150 ms between the starts and the volume, sample for sample.
  const std::vector<int16_t> wav = RenderTones({low, high}, 300, kRate, 60);
  const auto heard = [](const std::vector<int16_t>& s) {
    return size_t(std::find_if(s.begin(), s.end(), [](int16_t v) { return v != 0; }) - s.begin());
  };
  ASSERT_LT(heard(samples), samples.size());
  ASSERT_GE(heard(samples), heard(wav));
  const size_t shift = heard(samples) - heard(wav);
  ASSERT_GE(samples.size(), shift + wav.size());
  const std::vector<int16_t> played(samples.begin() + std::ptrdiff_t(shift),
                                    samples.begin() + std::ptrdiff_t(shift + wav.size()));
  EXPECT_EQ(FirstDifference(played, wav), wav.size());
  EXPECT_NEAR(sound_probe::Pitch(played, 300, 4000, kRate), 441, 0.5);
  EXPECT_NEAR(sound_probe::Pitch(played, 6615 + 300, 6615 + 1900, kRate), 882, 1);
  for (size_t i = shift + wav.size(); i < samples.size(); ++i) ASSERT_EQ(samples[i], 0) << i;
#else
  (void)inBackground;
#endif
}

TEST(AudioOutput, TonesReachTheSoundDeviceAsTheWavFileHasThemAtTheVolumeSet) {
  ExpectTonesOnTheSoundDevice(false);
  ExpectTonesOnTheSoundDevice(true);
}

TEST(AudioOutput, ABackgroundOpeningWithoutADeviceKeepsItsNoticeForLater) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  AudioOutput audio;
  audio.OpenInBackground(false);
  audio.Play({MakeTone(440, 50)}, 0);  // nothing to play on; nothing breaks
  audio.SetPaused(true);
  const std::string notice = audio.FinishOpening();
  EXPECT_NE(notice.find("no sound"), std::string::npos) << notice;
  EXPECT_FALSE(audio.IsOpen());
  EXPECT_EQ(audio.FinishOpening(), "");  // said once
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

}  // namespace
