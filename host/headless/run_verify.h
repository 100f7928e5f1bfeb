// `--verify RUN`: a kept run replayed headless, what it claims (identity, time, splits, finish,
// checksum) checked against the replay, and a report of it all with its assists.
#pragma once

#include <string>

struct RimHeader;

// The exit statuses: 0 when every claim holds; otherwise the first claim that fails.
enum VerifyStatus : int {
  kVerifyHolds = 0,
  kVerifyChecksum = 3,    // the file was changed after it was kept (or a claim line is garbled)
  kVerifyIdentity = 4,    // made by another game or platform
  kVerifyFinish = 5,      // the replay starts no game or does not finish it
  kVerifyStartLevel = 6,  // the run starts at another level than it says
  kVerifyTime = 7,        // the replay's time is not the one claimed
  kVerifySplits = 8,      // a level's split is not the one claimed
};

// Replays the run in `path`; the report goes to *report, a line a fact, its last the verdict.
// Status 2 with one line in *error for a file that cannot be read as a script. `goldsDir`, when
// not empty, is a data directory whose golds the report compares with.
int VerifyRun(const std::string& path, const RimHeader* module, const std::string& goldsDir,
              std::string* report, std::string* error);
