// The player's finished games, kept as recordings in the data directory's runs/ folder, and the
// fastest whole game (started at level 1-1) kept as runs/best.txt, replaced only by a faster one.
#pragma once

#include <cstdint>
#include <string>

#include "host/session/session_log.h"

// A session log as a script that replays it from power-on: its display, its power-on settings,
// its inputs. `header` goes first, as comment lines.
std::string ScriptFromLog(const SessionLog& log, const std::string& header);

class RunKeeper {
 public:
  static constexpr const char* kBestName = "best.txt";

  // Runs are kept under DATA_DIR/runs; the best one's time is read from its first lines.
  explicit RunKeeper(std::string dataDir);
  // The finished run whose history is `log`, started at `startLevel`, `runMs` long, kept under
  // `name` (a file name of the date and time, say). Returns the note for the player: where it
  // went, whether it is the new best, or what could not be written.
  std::string Keep(const SessionLog& log, int32_t startLevel, int64_t runMs,
                   const std::string& name);
  // The best whole game's time in ms, -1 when there is none (or its time cannot be read).
  int64_t BestMs() const { return bestMs_; }
  std::string Folder() const;

 private:
  std::string dataDir_;
  int64_t bestMs_ = -1;
  bool bestUnread_ = false;  // a best.txt whose time cannot be read: never written over
};

// The time a kept run's first lines give ("# run-ms: N"), -1 when there is none.
int64_t KeptRunMs(const std::string& text);
