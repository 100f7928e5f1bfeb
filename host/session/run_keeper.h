// The player's finished games, kept as recordings in the data directory's runs/ folder; the
// fastest whole game (started at level 1-1) played by hand with no assist kept as runs/best.txt,
// the fastest assisted one as runs/best-assisted.txt, each replaced only by a faster one; and each
// level's best segment of clean play (its gold) in runs/golds.txt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/session/run_record.h"
#include "host/session/session_log.h"

// A session log as a script that replays it from power-on: its display, its power-on settings,
// its inputs. `header` goes first, as comment lines.
std::string ScriptFromLog(const SessionLog& log, const std::string& header);

class RunKeeper {
 public:
  static constexpr const char* kBestName = "best.txt";
  static constexpr const char* kAssistedName = "best-assisted.txt";
  static constexpr const char* kGoldsName = "golds.txt";

  // Runs are kept under DATA_DIR/runs; the bests' times and the golds are read from there.
  explicit RunKeeper(std::string dataDir);
  // The finished run whose history is `log`, as `record` describes it, kept under `name` (a file
  // name of the date and time, say). Returns the note for the player: where it went, whether it
  // is a new best (clean or assisted), or what could not be written.
  std::string Keep(const SessionLog& log, const RunRecord& record, const std::string& name);
  // A level played clean in `segmentMs` (from its start, or the previous level's end, to its
  // end): stored as the level's gold when faster. True when it is a new gold; a golds file that
  // cannot be written waits to be tried again (GoldsWaiting: the reason), the gold standing.
  bool OfferGold(int32_t level, int64_t segmentMs);
  const std::string& GoldsWaiting() const { return goldsError_; }
  // A level's gold in ms, -1 when none.
  int64_t Gold(int32_t level) const { return level >= 1 && level <= 3 ? golds_[level] : -1; }
  // The sum of the three golds, -1 until every level has one.
  int64_t SumOfBest() const;
  // The best whole game's time in ms, -1 when there is none (or its time cannot be read).
  int64_t BestMs() const { return bestMs_; }
  int64_t AssistedBestMs() const { return assistedMs_; }
  std::string Folder() const;

  // A file that could not be written (the disk was full) waits to be tried again.
  bool Pending() const { return !pending_.empty() || !goldsError_.empty(); }
  // Tries the waiting files again, in order, until one fails; the note for those now kept, empty
  // when none is.
  std::string Retry();
  // A line for each file still not written, with the reason, for standard error at the quit.
  std::vector<std::string> Unwritten() const;

 private:
  struct PendingFile {
    std::string path;
    std::string shown;  // as the player knows it: runs/NAME
    std::vector<uint8_t> bytes;
    int64_t runMs = 0;
    int64_t RunKeeper::*best = nullptr;  // the best's time it becomes, for a best
    std::string error;
  };
  // Writes the file, or keeps it to try again; false with the reason in *why (the system's
  // words: "No space left on device").
  bool WriteOrWait(PendingFile file, std::string* why);
  // Writes golds.txt from golds_; false with the reason in goldsError_.
  bool WriteGolds();

  std::string dataDir_;
  int64_t bestMs_ = -1;
  bool bestUnread_ = false;  // a best.txt whose time cannot be read: never written over
  int64_t assistedMs_ = -1;
  bool assistedUnread_ = false;
  int64_t golds_[4] = {-1, -1, -1, -1};
  bool goldsUnread_ = false;  // a golds.txt that cannot be read: never written over
  std::string goldsError_;    // golds.txt could not be written: why (the system's words)
  std::vector<PendingFile> pending_;
};

// The time a kept run's first lines give ("# run-ms: N"), -1 when there is none.
int64_t KeptRunMs(const std::string& text);
