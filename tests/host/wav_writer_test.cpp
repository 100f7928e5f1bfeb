// The speaker as sound: the WAV header; the pulse wave's pitch, duty and volumes, its edges, what
// is left of it above 8 kHz, the mixing of overlapping tones, and the listener's volume.
#include "host/media/wav_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/host/sound_probe.h"

namespace {

constexpr int kRate = 8000;  // a low rate, for the limits of what it can carry
const int16_t kFull = int16_t(std::lround(kTonePeak * 32767));

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(Wav, HeaderAndSamples) {
  std::vector<int16_t> samples = {0, 1, -1, 32767, -32768};
  std::vector<uint8_t> wav = EncodeWav(samples, 22050);
  ASSERT_EQ(wav.size(), 44u + 10u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(Le32(wav, 4), 36u + 10u);
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(Le32(wav, 16), 16u);
  EXPECT_EQ(wav[20] | wav[21] << 8, 1);  // PCM
  EXPECT_EQ(wav[22] | wav[23] << 8, 1);  // mono
  EXPECT_EQ(Le32(wav, 24), 22050u);
  EXPECT_EQ(Le32(wav, 28), 44100u);  // bytes a second
  EXPECT_EQ(wav[32] | wav[33] << 8, 2);
  EXPECT_EQ(wav[34] | wav[35] << 8, 16);
  EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
  EXPECT_EQ(Le32(wav, 40), 10u);
  EXPECT_EQ(std::vector<uint8_t>(wav.begin() + 44, wav.end()),
            (std::vector<uint8_t>{0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x80}));
}

// One tone from 100 ms, alone, at 44.1 kHz.
std::vector<int16_t> Alone(int32_t frequency, int32_t lengthMs, int32_t volume, int32_t duty,
                           int32_t listener = 100) {
  return RenderTones({{100, frequency, lengthMs, volume, duty}}, 100 + lengthMs + 50,
                     kToneSampleRate, listener);
}

constexpr int64_t kStart = 100 * kToneSampleRate / 1000;
constexpr int64_t kRamp = kToneRampMs * kToneSampleRate / 1000;

TEST(Wav, PulseWaveKeepsPitchDutyAndVolumeWithNoDcAndSilenceAround) {
  struct Case {
    int32_t frequency, volume, duty;
  };
  for (const Case c : {Case{441, 100, 50}, Case{262, 100, 10}, Case{1000, 50, 25},
                       Case{2093, 80, 50}, Case{3136, 100, 75}}) {
    SCOPED_TRACE(testing::Message()
                 << c.frequency << " Hz, volume " << c.volume << ", duty " << c.duty);
    const std::vector<int16_t> s = Alone(c.frequency, 200, c.volume, c.duty);
    const int64_t end = kStart + 200 * kToneSampleRate / 1000;
    for (int64_t i = 0; i < kStart; ++i) ASSERT_EQ(s[size_t(i)], 0) << i;
    // The speaker's low-pass rings out within a millisecond of the tone's end.
    for (size_t i = size_t(end + kToneSampleRate / 1000); i < s.size(); ++i) ASSERT_EQ(s[i], 0);

    // Between the ramps: whole periods (to the nearest sample), for the mean and the share
    // above zero.
    const int64_t from = kStart + kRamp;
    const int64_t cycles = (end - kRamp - from) * c.frequency / kToneSampleRate;
    const int64_t to = from + std::llround(double(cycles) * kToneSampleRate / c.frequency);
    EXPECT_NEAR(sound_probe::Pitch(s, from, to, kToneSampleRate), c.frequency, c.frequency * 0.001);
    // The duty: the share of time above the middle of the two levels, 2 * peak * (1 - duty)
    // and -2 * peak * duty, where the low-pass leaves rises and falls mirror images. A high
    // tone keeps too few harmonics to have levels.
    const double middle = kFull * c.volume / 100.0 * (1 - 2 * c.duty / 100.0);
    double sum = 0, squares = 0;
    int64_t high = 0;
    for (int64_t i = from; i < to; ++i) {
      sum += s[size_t(i)];
      squares += double(s[size_t(i)]) * s[size_t(i)];
      high += s[size_t(i)] > middle;
    }
    const double n = double(to - from);
    EXPECT_LT(std::abs(sum / n), kFull * 0.005) << "no DC";
    if (c.frequency <= 1000) {
      EXPECT_NEAR(100.0 * double(high) / n, c.duty, 1.0) << "duty";
    }
    // The device's volume scales the wave; the listener's volume scales it again, squared.
    const std::vector<int16_t> full = Alone(c.frequency, 200, 100, c.duty);
    const std::vector<int16_t> quiet = Alone(c.frequency, 200, c.volume, c.duty, 50);
    double fullSquares = 0, quietSquares = 0;
    for (int64_t i = from; i < to; ++i) {
      fullSquares += double(full[size_t(i)]) * full[size_t(i)];
      quietSquares += double(quiet[size_t(i)]) * quiet[size_t(i)];
    }
    EXPECT_NEAR(std::sqrt(squares / fullSquares), c.volume / 100.0, 0.002);
    EXPECT_NEAR(std::sqrt(quietSquares / squares), 0.25, 0.002);
  }
  // A low tone's flat top is the level of the wave itself: 2 * peak * (1 - duty).
  const std::vector<int16_t> low = Alone(441, 200, 100, 50);
  EXPECT_NEAR(low[size_t(kStart + 200 + 25)], kFull, kFull * 0.01);
  EXPECT_NEAR(low[size_t(kStart + 200 + 75)], -kFull, kFull * 0.01);
}

TEST(Wav, ToneEdgesRiseAndFallWithoutAClick) {
  // A click is a step: the wave's full swing at once. The raised-cosine edges begin and end
  // near zero and grow slowly, however short the tone (the ramp is then a third of it).
  const int swing = 2 * kFull;
  struct Case {
    int32_t frequency, duty, lengthMs;
  };
  for (const Case c : {Case{441, 50, 50}, Case{1047, 25, 25}, Case{784, 50, 15}, Case{2093, 10, 9},
                       Case{1568, 50, 5}}) {
    SCOPED_TRACE(testing::Message() << c.frequency << " Hz, " << c.lengthMs << " ms");
    const std::vector<int16_t> s = Alone(c.frequency, c.lengthMs, 100, c.duty);
    const int64_t length = c.lengthMs * kToneSampleRate / 1000;
    const int64_t end = kStart + length;
    const int64_t ramp = std::min(kRamp, length / 3), edge = ramp / 6;
    EXPECT_LT(std::abs(s[size_t(kStart)]), swing / 100);
    EXPECT_LT(std::abs(s[size_t(end - 1)]), swing / 100);
    EXPECT_LT(sound_probe::MaxStep(s, kStart - 5, kStart + edge), swing * 4 / 100);
    EXPECT_LT(sound_probe::MaxStep(s, end - edge, end + edge), swing * 4 / 100);
    // The level grows through the ramp in: each twelfth of it louder than the one before.
    int last = 0;
    for (int64_t at = kStart; at + ramp / 12 <= kStart + ramp; at += ramp / 12) {
      int loudest = 0;
      for (int64_t i = at; i < at + ramp / 12; ++i)
        loudest = std::max(loudest, std::abs(int(s[size_t(i)])));
      if (int64_t(c.frequency) * ramp / 12 > kToneSampleRate) {  // a period or more a twelfth
        EXPECT_GT(loudest, last) << at - kStart;
      }
      last = loudest;
    }
  }
}

TEST(Wav, LittleIsLeftAboveEightKilohertzAndNothingFoldsDownBetweenHarmonics) {
  // Square waves at these pitches have harmonics to 22 kHz and beyond; drawn sample by sample,
  // the ones past half the rate fold down between the harmonics below.
  struct Case {
    int32_t frequency, duty;
  };
  for (const Case c : {Case{262, 50}, Case{880, 10}, Case{1047, 25}, Case{1975, 50}, Case{2093, 25},
                       Case{3100, 50}}) {
    SCOPED_TRACE(testing::Message() << c.frequency << " Hz, duty " << c.duty);
    const std::vector<int16_t> s = Alone(c.frequency, 300, 100, c.duty);
    const int64_t from = kStart + kRamp, to = kStart + 300 * kToneSampleRate / 1000 - kRamp;
    const double above = sound_probe::ShareAbove(s, from, to, kToneSampleRate, 8000);
    const double folded =
        sound_probe::ShareBetweenHarmonics(s, from, to, kToneSampleRate, c.frequency, 40, 8000);
    // The game's notes reach C7; above that the third harmonic is close to 8 kHz itself.
    if (c.frequency <= 2093) {
      EXPECT_LT(sound_probe::Decibels(above), -30);
    }
    EXPECT_LT(sound_probe::Decibels(folded), -55);
  }
}

TEST(Wav, OverlappingTonesMixAndClip) {
  device::Tone a{0, 1000, 100, 100, 50};
  std::vector<int16_t> alone = RenderTones({a}, 150);  // with the low-pass's tail
  device::Tone b{50, 500, 100, 100, 50};
  std::vector<int16_t> both = RenderTones({a, b}, 100);
  std::vector<int16_t> bAlone = RenderTones({b}, 100);
  ASSERT_EQ(both.size(), 6615u);  // runs to the end of the later tone, past endMs
  for (size_t i = 0; i < both.size(); ++i) ASSERT_NEAR(both[i], alone[i] + bAlone[i], 1) << i;
  // Three full tones in phase exceed full scale and clip instead of wrapping.
  std::vector<int16_t> loud = RenderTones({a, a, a}, 100);
  for (size_t i = 0; i < alone.size(); ++i) {
    if (std::abs(alone[i]) > kFull * 0.9) {
      ASSERT_EQ(loud[i], alone[i] > 0 ? 32767 : -32767) << i;
    }
  }
}

TEST(Wav, TheListenersVolumeGlidesToItsNewLevel) {
  EXPECT_EQ(VolumeGain(100), 1.0f);
  EXPECT_EQ(VolumeGain(50), 0.25f);
  EXPECT_EQ(VolumeGain(0), 0.0f);
  EXPECT_EQ(VolumeGain(250), 1.0f);
  EXPECT_EQ(VolumeGain(-3), 0.0f);
  for (int16_t v : Alone(440, 100, 100, 50, 0)) ASSERT_EQ(v, 0);

  // A steady level through the speaker, then a new volume: no step, a straight glide, and then
  // the new level held.
  ToneSynth synth(kToneSampleRate);
  std::vector<float> mix(4000, 0.5f);
  std::vector<int16_t> out(4000);
  synth.Finish(mix.data(), out.data(), 2000);
  EXPECT_NEAR(out[1999], 16384, 1);
  synth.SetVolume(50);
  EXPECT_EQ(synth.Volume(), 50);
  synth.Finish(mix.data() + 2000, out.data() + 2000, 2000);
  const int glide = kVolumeGlideMs * kToneSampleRate / 1000;
  const int step = (16384 - 4096) / glide + 1;
  for (int i = 2000; i < 2000 + glide; ++i) {
    ASSERT_LE(out[size_t(i)], out[size_t(i - 1)]) << i;
    ASSERT_LE(out[size_t(i - 1)] - out[size_t(i)], step) << i;
  }
  for (int i = 2000 + glide; i < 4000; ++i) ASSERT_NEAR(out[size_t(i)], 4096, 1) << i;
  synth.SetVolume(400);  // clamped
  EXPECT_EQ(synth.Volume(), 100);

  // Set before the first sample, the volume holds from it: there is nothing to glide from.
  ToneSynth later(kToneSampleRate), atOnce(kToneSampleRate, 50);
  later.SetVolume(50);
  std::vector<int16_t> fromLater(200), fromAtOnce(200);
  later.Finish(mix.data(), fromLater.data(), 200);
  atOnce.Finish(mix.data(), fromAtOnce.data(), 200);
  EXPECT_EQ(fromLater, fromAtOnce);
}

TEST(Wav, SilentAndOddTonesAddNothing) {
  for (device::Tone t : {device::Tone{0, 0, 100, 100, 50}, device::Tone{0, 440, 0, 100, 50},
                         device::Tone{0, 440, 100, 0, 50}, device::Tone{0, -5, 100, 100, 50}}) {
    for (int16_t v : RenderTones({t}, 100, kRate)) ASSERT_EQ(v, 0);
  }
  // A duty past 100 % is taken as 100 %: always high, which without DC is silence; so is 0 %.
  for (int16_t v : RenderTones({{0, 440, 100, 100, 180}}, 100, kRate)) ASSERT_EQ(v, 0);
  for (int16_t v : RenderTones({{0, 440, 100, 100, 0}}, 100, kRate)) ASSERT_EQ(v, 0);
  // A pitch at or above half the rate cannot be carried: it is left out, not aliased.
  for (int16_t v : RenderTones({{0, 4000, 100, 100, 50}}, 100, kRate)) ASSERT_EQ(v, 0);
  EXPECT_NE(RenderTones({{0, 3500, 100, 100, 50}}, 100, kRate)[400], 0);
}

TEST(Wav, WrittenPieceByPieceItIsTheFileEncodeWavMakesAndTooLongARunIsRefused) {
  // Tones across the pieces' seams, and one that runs past the end.
  std::vector<device::Tone> tones;
  for (int i = 0; i < 9; ++i) tones.push_back(device::Tone{i * 700, 300 + 50 * i, 650, 80, 40});
  const std::string dir = ::testing::TempDir() + "leapwick_wav_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  std::string error;
  ASSERT_TRUE(WriteToneWav(dir + "/a.wav", tones, 5000, &error)) << error;
  std::ifstream in(dir + "/a.wav", std::ios::binary);
  const std::vector<uint8_t> written((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(written, EncodeWav(RenderTones(tones, 5000)));
  EXPECT_GT(written.size(), 2u * 65536 * 3) << "several pieces";

  // Past what 32-bit sizes hold: refused whole, and nothing is made.
  const std::vector<device::Tone> endless = {device::Tone{int64_t(1) << 40, 440, 10, 100, 50}};
  EXPECT_GT(ToneSampleCount(endless, 0), kMaxWavSamples);
  EXPECT_FALSE(WriteToneWav(dir + "/long.wav", endless, 0, &error));
  EXPECT_NE(error.find("more than a WAV file can hold"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(dir + "/long.wav"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  std::filesystem::remove_all(dir);
}

}  // namespace
