// What a kept run says of itself in its first comment lines: its time, its splits, what made it
// (identity), how long it took in real time, what assisted it, and a checksum over the whole file.
// Scripts skip comment lines, so every such file replays as any script does.
#pragma once

#include <cstdint>
#include <string>

#include "host/session/run_marks.h"

// What helped a run along, each counted from the run's start.
struct RunAssists {
  int64_t replayed = 0;     // inputs a --replay gave
  int64_t loads = 0;        // slots loaded; a run begun before its session woke counts one
  int64_t rewinds = 0;      // rewinds
  int64_t slow = 0;         // slow motion chosen (or on at the start)
  int64_t frames = 0;       // frame advance steps (or on at the start)
  int64_t fastForward = 0;  // fast forward held (or at the start)
  bool Any() const { return replayed + loads + rewinds + slow + frames + fastForward > 0; }
  // "replayed 0, loads 0, rewinds 2, slow 0, frame-advance 0, fast-forward 0"
  std::string Text() const;
  // Only the non-zero ones: "rewinds 2"; "none".
  std::string Short() const;
  bool operator==(const RunAssists&) const = default;
};

struct RunRecord {
  int32_t startLevel = 0;
  int64_t runMs = -1;      // handheld time from the run's start to its finish
  int64_t startTick = -1;  // the script tick (from power-on) of the run's start
  int64_t realMs = -1;     // the host's time over the same; -1 when not seen
  // The run time at which each level ended (the last one at the finish), -1 where not played.
  int64_t splits[4] = {-1, -1, -1, -1};
  RunAssists assists;
  std::string identity;  // BuildIdentity::Text()
};

// The split a run's marks give a level: its LevelDone, the last level's the finish.
int64_t LevelEnd(const RunSplits& splits, int32_t level);
// Splits as "1-1 41.90, 1-2 1:20.00, 1-3 1:55.10".
std::string SplitsText(const int64_t (&splits)[4]);

// The header lines of a kept run (each a comment), ending in no checksum yet.
std::string RunHeader(const RunRecord& record);
// The whole file: `text` (header, then the script) with its checksum line after the header.
std::string SealRun(const std::string& text);

// What a run file claims. Each `has` says whether its line was there: the shipped routes and the
// runs kept before these lines were written hold none of them.
struct RunClaims {
  bool hasRunMs = false;
  bool hasStartLevel = false;
  bool hasStartTick = false;
  bool hasRealMs = false;
  bool hasSplits = false;
  bool hasAssists = false;
  bool hasChecksum = false;
  bool checksumMatches = false;
  RunRecord record;
  std::string badLine;  // the first claim line that cannot be read, "" when none
};
RunClaims ReadRunClaims(const std::string& text);

// Why a run sent as an address is refused: "" when its checksum holds and it names this game and
// platform; otherwise one line ("its checksum does not hold: ...").
std::string SentRunRefusal(const RunClaims& claims);

// How a kept run says it was made, for a race's first note: "by hand with no assist",
// "assisted (rewinds 1)"; "" for a file that says nothing of it.
std::string HowItWasMade(const RunClaims& claims);
