// The speaker as sound: the WAV header, the square wave's levels, duty and volume, the ramps at
// tone edges, and the mixing of overlapping tones.
#include "host/common/wav_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 8000;  // a round rate keeps the sample arithmetic readable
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

TEST(Wav, SquareWaveLevelsDutyAndSilenceAround) {
  // 1000 Hz at 8000 samples a second: 8 samples a period. 50 % duty: 4 high, 4 low.
  std::vector<int16_t> s = RenderTones({{100, 1000, 100, 100, 50}}, 300, kRate);
  ASSERT_EQ(s.size(), 300u * kRate / 1000);
  const int start = 800, end = 1600;
  for (int i = 0; i < start; ++i) ASSERT_EQ(s[i], 0) << i;
  for (int i = end; i < int(s.size()); ++i) ASSERT_EQ(s[i], 0) << i;
  // Past the ramp, the levels are +peak and -peak, the period 8 samples.
  for (int i = start + 80; i < start + 96; ++i)
    EXPECT_EQ(s[i], (i - start) % 8 < 4 ? kFull : -kFull) << i;

  // 25 % duty at half volume: high 2 of 8 samples, and no DC (2 * high + 6 * low == 0).
  std::vector<int16_t> q = RenderTones({{0, 1000, 100, 50, 25}}, 100, kRate);
  int high = q[80], low = q[82];
  EXPECT_NEAR(high, kFull * 0.5 * 2 * 0.75, 1);
  EXPECT_NEAR(low, -kFull * 0.5 * 2 * 0.25, 1);
  long sum = 0;
  for (int i = 80; i < 400; ++i) sum += q[i];
  EXPECT_LE(std::labs(sum), 40 * 2) << "no DC";
}

TEST(Wav, EdgesRampSoNoToneClicks) {
  std::vector<int16_t> s = RenderTones({{0, 500, 50, 100, 50}}, 60, kRate);
  const int ramp = kToneRampMs * kRate / 1000, length = 50 * kRate / 1000;
  // The first and last samples are small, and the envelope grows sample by sample.
  EXPECT_LE(std::abs(s[0]), kFull / ramp + 1);
  EXPECT_LE(std::abs(s[length - 1]), kFull / ramp + 1);
  for (int i = 1; i < ramp; ++i) EXPECT_GE(std::abs(s[i]), std::abs(s[i - 1]) - 1) << i;
  EXPECT_EQ(std::abs(s[ramp + 2]), kFull);
  // No step between neighbours is larger than a full-level swing of the wave itself.
  for (int i = 1; i < int(s.size()); ++i) EXPECT_LE(std::abs(s[i] - s[i - 1]), 2 * kFull) << i;
}

TEST(Wav, OverlappingTonesMixAndClip) {
  device::Tone a{0, 1000, 100, 100, 50};
  std::vector<int16_t> alone = RenderTones({a}, 100, kRate);
  device::Tone b{50, 500, 100, 100, 50};
  std::vector<int16_t> both = RenderTones({a, b}, 100, kRate);
  std::vector<int16_t> bAlone = RenderTones({b}, 100, kRate);
  ASSERT_EQ(both.size(), 1200u);  // runs to the end of the later tone, past endMs
  for (int i = 0; i < 1200; ++i) EXPECT_NEAR(both[i], (i < 800 ? alone[i] : 0) + bAlone[i], 1) << i;
  // Three full tones in phase exceed full scale and clip instead of wrapping.
  std::vector<int16_t> loud = RenderTones({a, a, a}, 100, kRate);
  EXPECT_EQ(loud[80], 32767);
  EXPECT_EQ(loud[84], -32767);
}

TEST(Wav, SilentAndOddTonesAddNothing) {
  for (device::Tone t : {device::Tone{0, 0, 100, 100, 50}, device::Tone{0, 440, 0, 100, 50},
                         device::Tone{0, 440, 100, 0, 50}, device::Tone{0, -5, 100, 100, 50}}) {
    for (int16_t v : RenderTones({t}, 100, kRate)) ASSERT_EQ(v, 0);
  }
  // A duty past 100 % is taken as 100 %: always high, which without DC is silence.
  for (int16_t v : RenderTones({{0, 440, 100, 100, 180}}, 100, kRate)) ASSERT_EQ(v, 0);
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
