// The tunes and jingles as the speaker plays them: each sequence's shape measured from the tone
// log of a virtual-time run (note counts, initial sleep, pauses, waits, spans, ranges, repeats).
#include "sound/tunes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <vector>

#include "platform/device/device.h"
#include "platform/rim.h"
#include "sound/note_player.h"

namespace {

using device::Device;
using device::DeviceConfig;
using device::Tone;

constexpr int64_t kBeepMs = 50;

std::vector<Tone> Play(std::function<void()> body, int64_t untilTick) {
  StopMusic = 0;
  LastNoteTime = 0;
  Device d(DeviceConfig{});
  EXPECT_TRUE(d.PowerOnWithEntry(body));
  d.RunUntilTick(untilTick);
  std::vector<Tone> tones = d.TonesSince(0);
  d.PowerOff();
  return tones;
}

// A phrase as heard: its tones, and the silence after its last beep until the next phrase.
struct HeardPhrase {
  std::vector<Tone> tones;
  int64_t pauseTicks = -1;  // -1 for the last phrase of the log
};

// Splits the log where the silence between beeps is longer than any wait inside a phrase.
std::vector<HeardPhrase> SplitAtPauses(const std::vector<Tone>& tones, int64_t minPauseTicks) {
  std::vector<HeardPhrase> phrases(1);
  for (size_t i = 0; i < tones.size(); ++i) {
    if (i > 0) {
      const int64_t silence = (tones[i].startMs - tones[i - 1].startMs - kBeepMs) / 10;
      if (silence >= minPauseTicks) {
        phrases.back().pauseTicks = silence;
        phrases.emplace_back();
      }
    }
    phrases.back().tones.push_back(tones[i]);
  }
  return phrases;
}

// The written shape of a phrase, as the sequence's description gives it.
struct Shape {
  size_t count;
  int32_t span, minGap, maxGap, minHz, maxHz;
};

// PlayNote waits floor(9/10 of each gap): so the waits heard bound the written gaps and span.
void ExpectShape(const std::vector<Tone>& tones, const Shape& shape) {
  ASSERT_EQ(tones.size(), shape.count);
  std::vector<int64_t> waits;
  for (size_t i = 1; i < tones.size(); ++i) {
    const int64_t ms = tones[i].startMs - tones[i - 1].startMs - kBeepMs;
    ASSERT_EQ(ms % 10, 0) << "a wait of whole ticks";
    waits.push_back(ms / 10);
  }
  EXPECT_EQ(*std::min_element(waits.begin(), waits.end()), shape.minGap * 9 / 10);
  EXPECT_EQ(*std::max_element(waits.begin(), waits.end()), shape.maxGap * 9 / 10);
  const int64_t total = std::accumulate(waits.begin(), waits.end(), int64_t{0});
  EXPECT_LE(total * 10, shape.span * 9);
  EXPECT_GT(total * 10, shape.span * 9 - 10 * static_cast<int64_t>(waits.size()));
  auto [low, high] = std::minmax_element(
      tones.begin(), tones.end(), [](auto& a, auto& b) { return a.frequency < b.frequency; });
  EXPECT_EQ(low->frequency, shape.minHz);
  EXPECT_EQ(high->frequency, shape.maxHz);
}

void ExpectSameNotes(const std::vector<Tone>& a, const std::vector<Tone>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].frequency, b[i].frequency) << i;
    EXPECT_EQ(a[i].startMs - a[0].startMs, b[i].startMs - b[0].startMs) << i;
  }
}

TEST(Jingles, PlayOnePhraseOfTheirShapeAfterTheirSleep) {
  struct Case {
    const char* name;
    RimThreadFunction body;
    int64_t initialSleep;
    Shape shape;
  };
  const Case cases[] = {
      {"life lost", LifeLostJingle, 75, {10, 168, 13, 28, 392, 1047}},
      {"game over", GameOverJingle, 75, {12, 300, 15, 40, 659, 1047}},
      {"level clear", LevelClearJingle, 50, {27, 496, 12, 42, 392, 2093}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A jingle ignores a stop request: it is started only after StopMusic became 1.
    static RimThreadFunction body;
    body = c.body;
    const std::vector<Tone> tones = Play(
        [] {
          StopMusic = 1;
          body();
        },
        2000);
    ASSERT_FALSE(tones.empty());
    EXPECT_EQ(tones[0].startMs, c.initialSleep * 10);
    ExpectShape(tones, c.shape);
  }
}

TEST(LevelTuneA, LoopsOnePhraseOf198NotesWithAShortRest) {
  const std::vector<Tone> tones = Play(LevelTuneA, 13000);  // two rounds and a little more
  // The round's length is what the log repeats with: the smallest period of the heard notes.
  size_t period = 1;
  auto repeatsWith = [&](size_t p) {
    for (size_t i = 0; i + p + 1 < tones.size(); ++i) {
      if (tones[i].frequency != tones[i + p].frequency ||
          tones[i + 1].startMs - tones[i].startMs !=
              tones[i + p + 1].startMs - tones[i + p].startMs) {
        return false;
      }
    }
    return true;
  };
  while (period < tones.size() / 2 && !repeatsWith(period)) ++period;
  ASSERT_EQ(period, 198u);
  ASSERT_GT(tones.size(), 2 * period);
  EXPECT_EQ(tones[0].startMs, 0);
  const std::vector<Tone> round(tones.begin(), tones.begin() + period);
  ExpectShape(round, {198, 5429, 13, 143, 262, 2093});
  // Between rounds: the RimSleep(30) alone, the first note of a phrase waiting for nothing.
  EXPECT_EQ(tones[period].startMs - tones[period - 1].startMs, kBeepMs + 300);
}

TEST(LevelTuneB, PlaysThreePhrasesTwiceTwiceAndOnceWithItsPauses) {
  const std::vector<Tone> tones = Play(LevelTuneB, 2 * 3000);
  EXPECT_EQ(tones[0].startMs, 300);  // RimSleep(30) before the first note
  const std::vector<HeardPhrase> phrases = SplitAtPauses(tones, 100);
  ASSERT_GE(phrases.size(), 11u);  // a whole cycle and the start of the next
  const Shape call = {6, 87, 17, 18, 988, 2349};
  const Shape echo = {6, 87, 17, 18, 659, 1568};
  const Shape run = {21, 428, 11, 35, 831, 1865};
  const Shape* cycle[] = {&call, &call, &echo, &echo, &run};
  // After the run: its RimSleep(132) and the next round's RimSleep(30).
  const int64_t pauses[] = {190, 190, 190, 157, 132 + 30};
  for (size_t i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    ExpectShape(phrases[i].tones, *cycle[i % 5]);
    EXPECT_EQ(phrases[i].pauseTicks, pauses[i % 5]);
    ExpectSameNotes(phrases[i].tones, phrases[i % 5 == 1 || i % 5 == 3 ? i - 1 : i].tones);
    ExpectSameNotes(phrases[i].tones, phrases[i % 5 + (i >= 5 ? 0 : 5)].tones);
  }
  // The echo keeps the call's rhythm.
  for (size_t i = 1; i < 6; ++i) {
    EXPECT_EQ(phrases[0].tones[i].startMs - phrases[0].tones[0].startMs,
              phrases[2].tones[i].startMs - phrases[2].tones[0].startMs);
  }
}

// A stop request while tune B rests between phrases ends it at the next phrase's first note,
// which is not played.
TEST(LevelTuneB, AStopDuringAPauseEndsItBeforeTheNextPhrase) {
  const std::vector<Tone> tones = Play(
      [] {
        RimCreateThread(LevelTuneB, 1000);
        RimSleep(200);  // inside the first RimSleep(190)
        StopMusic = 1;
      },
      3000);
  EXPECT_EQ(tones.size(), 6u);
}

}  // namespace
