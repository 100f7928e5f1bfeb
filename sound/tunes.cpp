// The level tunes and jingles: each phrase a table of (note, start time in ticks), checked at
// compile time against the shape the game's pacing relies on, and played through PlayNote.
#include "sound/tunes.h"

#include <cstddef>
#include <cstdint>

#include "platform/rim.h"
#include "sound/note_player.h"

namespace {

// Equal-tempered pitch in hertz, rounded, from a name such as "C4", "F#5" or "Bb6" (A4 = 440).
constexpr int32_t NoteFrequency(const char* name) {
  constexpr int32_t kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  // Octave 8 in hundredths of a hertz; lower octaves halve it.
  constexpr int64_t kOctave8[12] = {418601, 443492, 469864, 497803, 527404, 558765,
                                    591991, 627193, 664488, 704000, 745862, 790213};
  int32_t semitone = kSemitone[name[0] - 'A'];
  int32_t at = 1;
  if (name[at] == '#') ++semitone, ++at;
  if (name[at] == 'b') --semitone, ++at;
  const int32_t octave = name[at] - '0' + (semitone < 0 ? -1 : semitone > 11 ? 1 : 0);
  semitone = (semitone + 12) % 12;
  const int64_t divisor = int64_t{100} << (8 - octave);
  return static_cast<int32_t>((kOctave8[semitone] + divisor / 2) / divisor);
}
static_assert(NoteFrequency("A4") == 440 && NoteFrequency("C4") == 262);
static_assert(NoteFrequency("C6") == 1047 && NoteFrequency("C7") == 2093);
static_assert(NoteFrequency("F#5") == NoteFrequency("Gb5") && NoteFrequency("B#4") == 523);

struct Note {
  constexpr Note(const char* name, int32_t start)
      : frequency(NoteFrequency(name)), startTime(start) {}
  int32_t frequency;
  int32_t startTime;
};

// What a phrase must look like: its note count, the start time of its last note, the smallest
// and largest distance between neighbouring notes, and its lowest and highest pitch.
struct Shape {
  size_t count;
  int32_t span;
  int32_t minGap, maxGap;
  int32_t minHz, maxHz;
};

// True when the phrase starts at 0, rises strictly, and every bound of `shape` is met and reached.
template <size_t N>
constexpr bool HasShape(const Note (&phrase)[N], Shape shape) {
  if (N != shape.count || phrase[0].startTime != 0 || phrase[N - 1].startTime != shape.span) {
    return false;
  }
  int32_t minGap = INT32_MAX, maxGap = 0, minHz = INT32_MAX, maxHz = 0;
  for (size_t i = 0; i < N; ++i) {
    minHz = phrase[i].frequency < minHz ? phrase[i].frequency : minHz;
    maxHz = phrase[i].frequency > maxHz ? phrase[i].frequency : maxHz;
    if (i == 0) continue;
    const int32_t gap = phrase[i].startTime - phrase[i - 1].startTime;
    if (gap <= 0) return false;
    minGap = gap < minGap ? gap : minGap;
    maxGap = gap > maxGap ? gap : maxGap;
  }
  return minGap == shape.minGap && maxGap == shape.maxGap && minHz == shape.minHz &&
         maxHz == shape.maxHz;
}

template <size_t N>
void Play(const Note (&phrase)[N], uint8_t jingle) {
  for (const Note& note : phrase) PlayNote(note.frequency, note.startTime, jingle);
}

constexpr uint8_t kTune = 0;
constexpr uint8_t kJingle = 1;

// clang-format off

// Level tune A: a bouncing C major tune; an eighth note is 27 ticks, a sixteenth 13 or 14.
// The held E6 of bar 21 is the one long note, and the last bars broaden a little into the loop.
constexpr Note kTuneA[] = {
    // bar 1:  intro
    {"C4", 0}, {"G4", 27}, {"C5", 54}, {"G4", 81},
    {"E5", 108}, {"C5", 135}, {"G5", 162}, {"E5", 189},
    // bar 2:  A
    {"C6", 216}, {"G5", 243}, {"E5", 270}, {"G5", 297},
    {"A5", 324}, {"G5", 351}, {"E5", 378}, {"D5", 405},
    // bar 3
    {"C5", 432}, {"D5", 459}, {"E5", 486}, {"F5", 499},
    {"G5", 513}, {"A5", 540}, {"G5", 580}, {"E5", 594},
    // bar 4
    {"F5", 648}, {"A5", 675}, {"C6", 702}, {"A5", 729},
    {"G5", 756}, {"E5", 783}, {"C5", 810}, {"E5", 837},
    // bar 5
    {"D5", 864}, {"E5", 891}, {"D5", 904}, {"B4", 918},
    {"G4", 945}, {"C5", 972}, {"G4", 1026}, {"A4", 1039},
    {"B4", 1053},
    // bar 6:  A, rising
    {"C6", 1080}, {"G5", 1107}, {"E5", 1134}, {"G5", 1161},
    {"A5", 1188}, {"B5", 1215}, {"C6", 1242}, {"D6", 1269},
    // bar 7
    {"E6", 1296}, {"D6", 1323}, {"C6", 1336}, {"B5", 1350},
    {"C6", 1377}, {"A5", 1404}, {"A5", 1458}, {"B5", 1485},
    // bar 8
    {"C6", 1512}, {"B5", 1539}, {"A5", 1552}, {"G5", 1566},
    {"F5", 1593}, {"E5", 1620}, {"F5", 1647}, {"G5", 1674},
    {"A5", 1701},
    // bar 9
    {"G5", 1728}, {"F5", 1755}, {"E5", 1768}, {"D5", 1782},
    {"B4", 1809}, {"C5", 1836}, {"E5", 1890}, {"F#5", 1917},
    // bar 10:  B
    {"G5", 1944}, {"G5", 1984}, {"B5", 1998}, {"D6", 2025},
    {"C6", 2052}, {"B5", 2092}, {"A5", 2106},
    // bar 11
    {"F#5", 2160}, {"F#5", 2200}, {"A5", 2214}, {"C6", 2241},
    {"B5", 2268}, {"A5", 2308}, {"G5", 2322},
    // bar 12
    {"E5", 2376}, {"G5", 2403}, {"B5", 2430}, {"E6", 2457},
    {"D6", 2484}, {"C6", 2511}, {"B5", 2538}, {"A5", 2565},
    // bar 13
    {"G5", 2592}, {"A5", 2619}, {"G5", 2632}, {"F#5", 2646},
    {"A5", 2673}, {"D5", 2700}, {"D5", 2781}, {"F#5", 2794},
    // bar 14:  B, running
    {"G5", 2808}, {"A5", 2821}, {"B5", 2835}, {"C6", 2848},
    {"D6", 2862}, {"B5", 2889}, {"G5", 2916}, {"A5", 2929},
    {"B5", 2943}, {"C6", 2956}, {"D6", 2970}, {"G6", 2997},
    // bar 15
    {"F6", 3024}, {"E6", 3051}, {"D6", 3078}, {"C6", 3105},
    {"B5", 3132}, {"A5", 3159}, {"G5", 3186}, {"B5", 3213},
    {"D6", 3226},
    // bar 16
    {"E6", 3240}, {"D6", 3253}, {"C6", 3267}, {"B5", 3280},
    {"C6", 3294}, {"G5", 3321}, {"E6", 3348}, {"D6", 3361},
    {"C6", 3375}, {"B5", 3388}, {"C6", 3402}, {"E6", 3429},
    // bar 17
    {"G6", 3456}, {"A6", 3510}, {"B6", 3537}, {"C7", 3564},
    {"G6", 3591}, {"E6", 3618},
    // bar 18:  C, in A minor
    {"A5", 3672}, {"C6", 3726}, {"E6", 3780}, {"D6", 3834},
    {"C6", 3861},
    // bar 19
    {"B5", 3888}, {"G5", 3942}, {"E5", 3996}, {"E5", 4077},
    {"F5", 4090},
    // bar 20
    {"F5", 4104}, {"A5", 4158}, {"C6", 4212}, {"B5", 4266},
    {"A5", 4293},
    // bar 21
    {"G#5", 4320}, {"B5", 4374}, {"D6", 4401}, {"E6", 4428},
    // bar 22:  A, home
    {"C6", 4571}, {"G5", 4598}, {"E5", 4625}, {"G5", 4652},
    {"A5", 4679}, {"B5", 4692}, {"C6", 4706}, {"A5", 4719},
    {"G5", 4733}, {"D5", 4760},
    // bar 23
    {"C5", 4787}, {"D5", 4814}, {"E5", 4841}, {"F5", 4854},
    {"G5", 4868}, {"A5", 4895}, {"C6", 4922}, {"E6", 4949},
    {"G6", 4976},
    // bar 24
    {"F6", 5003}, {"E6", 5030}, {"D6", 5057}, {"C6", 5084},
    {"A5", 5111}, {"B5", 5138}, {"C6", 5165}, {"D6", 5192},
    // bar 25
    {"E6", 5219}, {"D6", 5232}, {"C6", 5246}, {"G5", 5273},
    {"E5", 5300}, {"C5", 5327}, {"G4", 5361}, {"E5", 5395},
    {"C5", 5429},
};
static_assert(HasShape(kTuneA, {198, 5429, 13, 143, 262, 2093}));

// Level tune B: two quick zigzag calls in B minor, echoed a fifth lower, then a long run that
// climbs the melodic minor scale and drops back to its root.
constexpr Note kTuneBCall[] = {
    {"B5", 0}, {"F#6", 17}, {"D6", 35}, {"B6", 52},
    {"F#6", 70}, {"D7", 87},
};
static_assert(HasShape(kTuneBCall, {6, 87, 17, 18, 988, 2349}));

constexpr Note kTuneBEcho[] = {
    {"E5", 0}, {"B5", 17}, {"G5", 35}, {"E6", 52},
    {"B5", 70}, {"G6", 87},
};
static_assert(HasShape(kTuneBEcho, {6, 87, 17, 18, 659, 1568}));
static_assert([] {
  for (size_t i = 0; i < 6; ++i) {
    if (kTuneBCall[i].startTime != kTuneBEcho[i].startTime) return false;
  }
  return true;
}());

constexpr Note kTuneBRun[] = {
    {"B5", 0}, {"C#6", 11}, {"D6", 22}, {"F#6", 44},
    {"E6", 66}, {"D6", 77}, {"C#6", 88}, {"B5", 110},
    {"A#5", 132}, {"B5", 165}, {"G#5", 198}, {"A#5", 209},
    {"B5", 231}, {"C#6", 253}, {"D6", 264}, {"E6", 275},
    {"F#6", 303}, {"G#6", 325}, {"A#6", 360}, {"F#6", 393},
    {"B5", 428},
};
static_assert(HasShape(kTuneBRun, {21, 428, 11, 35, 831, 1865}));

// A life lost: a stumbling fall from C6 down to G4.
constexpr Note kLifeLost[] = {
    {"C6", 0}, {"B5", 14}, {"G5", 28}, {"E5", 56},
    {"F5", 70}, {"D5", 84}, {"B4", 112}, {"C5", 125},
    {"A4", 140}, {"G4", 168},
};
static_assert(HasShape(kLifeLost, {10, 168, 13, 28, 392, 1047}));

// Game over: a slow rise from E5 to C6 that sags back and settles on E5 with a sigh.
constexpr Note kGameOver[] = {
    {"E5", 0}, {"F5", 20}, {"A5", 40}, {"C6", 80},
    {"B5", 100}, {"G5", 120}, {"A5", 160}, {"F5", 175},
    {"G5", 190}, {"E5", 220}, {"F5", 260}, {"E5", 300},
};
static_assert(HasShape(kGameOver, {12, 300, 15, 40, 659, 1047}));

// Level clear: two pickup notes and a scale run up to C6, a bouncing turn around E6 and G6,
// and a leap to the high C.
constexpr Note kLevelClear[] = {
    {"G4", 0}, {"G4", 12}, {"C5", 40}, {"D5", 52},
    {"E5", 64}, {"F5", 76}, {"G5", 88}, {"A5", 100},
    {"B5", 112}, {"C6", 124}, {"G5", 164}, {"C6", 176},
    {"E6", 204}, {"D6", 228}, {"C6", 240}, {"D6", 252},
    {"E6", 276}, {"G6", 316}, {"F6", 340}, {"E6", 352},
    {"D6", 364}, {"E6", 388}, {"C6", 412}, {"G6", 426},
    {"E6", 440}, {"G6", 454}, {"C7", 496},
};
static_assert(HasShape(kLevelClear, {27, 496, 12, 42, 392, 2093}));

// clang-format on

}  // namespace

void LevelTuneA() {
  BeginTune();
  for (;;) {
    Play(kTuneA, kTune);
    RimSleep(30);
  }
}

void LevelTuneB() {
  BeginTune();
  for (;;) {
    RimSleep(30);
    for (int32_t i = 0; i < 2; ++i) {
      Play(kTuneBCall, kTune);
      RimSleep(190);
    }
    Play(kTuneBEcho, kTune);
    RimSleep(190);
    Play(kTuneBEcho, kTune);
    RimSleep(157);
    Play(kTuneBRun, kTune);
    RimSleep(132);
  }
}

void LifeLostJingle() {
  RimSleep(75);
  Play(kLifeLost, kJingle);
}

void GameOverJingle() {
  RimSleep(75);
  Play(kGameOver, kJingle);
}

void LevelClearJingle() {
  RimSleep(50);
  Play(kLevelClear, kJingle);
}
