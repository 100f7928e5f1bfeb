// Verifying a kept run: its claims read, the run replayed on the virtual clock, each compared.
#include "host/headless/run_verify.h"

#include "host/common/excerpt.h"
#include "host/script/script.h"
#include "host/session/ghost.h"
#include "host/session/identity.h"
#include "host/session/run_keeper.h"
#include "host/session/run_record.h"
#include "host/session/script_player.h"
#include "host/session/session.h"
#include "platform/durable_file.h"

namespace {

// The run's marks in the replay: the one the file names by its start tick, else the first that
// finishes (or the last started), as a race would take it.
bool ReplayRun(const Script& script, const RimHeader* module, int64_t startTick, RunSplits* splits,
               std::string* error) {
  // The replay takes its device type and presets from the script alone, not from the command line.
  // A script that names no device runs on the Large one.
  SessionSetup setup;
  setup.module = module;
  setup.type = script.device.value_or(device::DeviceType::Large);
  setup.presets = ScriptPresets(script);
  Session session;
  if (!session.Prepare(setup, error) || !session.PowerOn(0, error)) return false;
  ScriptPlayer player(session, script, {});
  // The limit of the replay. A game may finish some time after the last input, so it is played on
  // for a while beyond the script's end.
  const int64_t giveUp = script.LastTick() + kGhostWaitTicks;
  std::vector<device::RunMarkAt> marks;
  int64_t start = -1;
  // Plays in pieces of 100 ticks and looks at the marks after each, so a long wait ends soon after
  // the run is decided.
  for (int64_t tick = 0; tick <= giveUp; tick += 100) {
    if (!player.PlayTo(tick)) {
      *error = "the handheld stopped";
      return false;
    }
    // Built anew from the whole event list each round. `start` is an index into this round's
    // marks, which is why it is looked up again as well.
    marks.clear();
    for (const RunEvent& e : session.RunEvents()) marks.push_back(e.at);
    if (startTick >= 0) {
      start = -1;
      for (size_t i = 0; i < marks.size(); ++i) {
        // The division rounds down, so a mark anywhere within the claimed tick matches. Should two
        // starts fall in that tick, the later one is taken.
        if (marks[i].mark == RunMark::Start && marks[i].ms / device::kTickMs == startTick)
          start = int64_t(i);
      }
    } else {
      start = RaceRunStart(marks);
    }
    if (start >= 0) {
      const RunSplits found = SplitsFrom(marks, size_t(start));
      // Finished or game over: later marks belong to other runs and need not be played.
      if (found.finish >= 0 || found.over >= 0) break;
    }
    // Past the script's end and past the claimed tick with no start there, waiting cannot help.
    // With a last tick of 850 and a claimed start at 400, this stops at tick 900 instead of
    // playing on to giveUp.
    if (tick > script.LastTick() && start < 0 && startTick >= 0 &&
        tick * device::kTickMs > startTick * device::kTickMs)
      break;
  }
  std::string ignored;
  // The marks are already taken, so an error in closing the session does not change the result.
  session.Finish(&ignored);
  *splits = start >= 0 ? SplitsFrom(marks, size_t(start)) : RunSplits{};
  // Level 0 is the sign that no run was found. The function still returns true, which says that
  // the replay ran, not that it holds a run; VerifyRun tests the level first.
  if (start < 0) splits->startLevel = 0;
  return true;
}

}  // namespace

// Writes the report fact by fact while `fail` notes what does not hold. A failed claim does not
// stop the work, so the report still shows the time and splits of a run that fails on its
// identity.
int VerifyRun(const std::string& path, const RimHeader* module, const std::string& goldsDir,
              std::string* report, std::string* error) {
  Script script;
  if (!LoadScript(path, &script, error)) return 2;
  // LoadScript gives the events, but the claims are read from the raw text, so the file is read a
  // second time.
  std::vector<uint8_t> bytes;
  std::string why;
  if (durable::ReadFile(path, kMaxScriptBytes, &bytes, &why) != durable::ReadResult::Read) {
    // A pipe is read once, by LoadScript: its claims cannot be read again.
    *error = PrintableText(path) + ": cannot read its claims again: " + why;
    return 2;
  }
  const RunClaims claims = ReadRunClaims(std::string(bytes.begin(), bytes.end()));
  const RunRecord& claimed = claims.record;
  std::string& out = *report;
  int status = kVerifyHolds;
  std::string failure;
  // Keeps the first failure and ignores later ones, so the order of the checks below decides the
  // exit status: a file with a wrong time and a wrong split ends with kVerifyTime.
  auto fail = [&](int code, const std::string& reason) {
    if (status != kVerifyHolds) return;
    status = code;
    failure = reason;
  };
  out = "run: " + PrintableText(path) + "\n";

  // Identity and checksum: what the file says of itself.
  if (claimed.identity.empty()) {
    out += "identity: none (a file from before runs named one; its time and finish are checked)\n";
  } else {
    BuildIdentity identity;
    const bool read = ParseIdentity(claimed.identity, &identity);
    // Compares behaviour and not text, so two builds with different names can still match. An
    // identity that cannot be parsed counts as a different one.
    const bool same = read && identity.SameBehaviour(CurrentIdentity());
    out += "identity: " + PrintableText(claimed.identity) +
           (same ? " (this one's game and "
                   "platform)\n"
                 : "\n");
    if (!same)
      fail(kVerifyIdentity, "identity: made by " + PrintableText(claimed.identity) + ", not by " +
                                CurrentIdentity().Text() + ": it may not replay as it was");
  }
  // A file without a checksum does not fail for that; its other claims are still compared.
  if (!claims.hasChecksum) {
    out += "checksum: none\n";
  } else {
    out += std::string("checksum: ") + (claims.checksumMatches ? "holds" : "does not hold") + "\n";
  }
  if (!claims.badLine.empty())
    fail(kVerifyChecksum, "checksum: a claim cannot be read: " + PrintableText(claims.badLine));
  // The checksum comes first: a file changed after it was kept claims nothing else.
  if (claims.hasChecksum && !claims.checksumMatches) {
    // Clears a failure noted above so that `fail` accepts this one. A changed file that also names
    // another identity thus ends with status 3, not 4.
    status = kVerifyHolds;
    fail(kVerifyChecksum, "checksum: the file was changed after it was kept");
  }

  RunSplits splits;
  if (!ReplayRun(script, module, claims.hasStartTick ? claimed.startTick : -1, &splits, &why)) {
    *error = PrintableText(path) + ": " + why;
    return 1;
  }
  // No start gives two different statuses: kVerifyStartLevel when the file names a tick at which
  // no game starts, kVerifyFinish when it names none and the replay has no start at all.
  if (splits.startLevel == 0 && claims.hasStartTick) {
    out += "time: none: no game starts at tick " + std::to_string(claimed.startTick) + "\n";
    fail(kVerifyStartLevel,
         "start: no game starts at tick " + std::to_string(claimed.startTick) + " as claimed");
  } else if (splits.startLevel == 0) {
    out += "time: none: the run never starts a game\n";
    fail(kVerifyFinish, "finish: the run never starts a game");
  } else if (splits.finish < 0) {
    out += "time: none: from " + LevelName(splits.startLevel) +
           (splits.over >= 0 ? ", the game is over at " + RunTimeText(splits.over)
                             : std::string(", the game does not finish")) +
           "\n";
    fail(kVerifyFinish, splits.over >= 0 ? "finish: the game is over, not finished"
                                         : "finish: the replay does not finish the game");
  } else {
    // The claimed time is set beside the replay's just for the reader here; the mismatch fails
    // further down.
    out += "time: " + RunTimeText(splits.finish) + " of handheld time, from " +
           LevelName(splits.startLevel) +
           (claims.hasRunMs ? claimed.runMs == splits.finish
                                  ? " (as claimed)"
                                  : " (the file claims " + RunTimeText(claimed.runMs) + ")"
                            : " (the file claims no time)") +
           "\n";
  }
  // Indexed by level, 1 to 3, with index 0 unused. -1 stands for a level that was not ended.
  int64_t replayed[4] = {-1, -1, -1, -1};
  for (int32_t level = 1; level <= 3; ++level) replayed[level] = LevelEnd(splits, level);
  out += "splits: " + SplitsText(replayed) + "\n";
  // Real time and assists are repeated as the file gives them. They are not compared with the
  // replay and do not touch the verdict.
  if (claims.hasRealMs) out += "real time: " + RunTimeText(claimed.realMs) + " (as claimed)\n";
  if (claims.hasAssists) {
    out += "assists: " + claimed.assists.Short() +
           (claimed.assists.Any() ? " (an assisted run)\n" : " (played by hand)\n");
  } else {
    out += "assists: not recorded\n";
  }
  // Golds are information for the player and cannot fail a run. The line appears as soon as one
  // level has a gold; a negative value means there is none.
  if (!goldsDir.empty()) {
    const RunKeeper keeper(goldsDir);
    int64_t golds[4] = {-1, keeper.Gold(1), keeper.Gold(2), keeper.Gold(3)};
    if (keeper.Gold(1) >= 0 || keeper.Gold(2) >= 0 || keeper.Gold(3) >= 0) {
      out += "golds: " + SplitsText(golds);
      if (keeper.SumOfBest() >= 0) out += "; sum of best " + RunTimeText(keeper.SumOfBest());
      out += "\n";
    }
  }

  // Without a start and a finish the run has already failed above, and there is nothing to compare
  // the claims with.
  if (splits.startLevel > 0 && splits.finish >= 0) {
    if (claims.hasStartLevel && claimed.startLevel != splits.startLevel)
      fail(kVerifyStartLevel, "start: the file claims " + LevelName(claimed.startLevel) +
                                  ", the run starts at " + LevelName(splits.startLevel));
    if (claims.hasRunMs && claimed.runMs != splits.finish)
      fail(kVerifyTime, "time: the file claims " + RunTimeText(claimed.runMs) +
                            ", the replay finishes in " + RunTimeText(splits.finish));
    // A negative claimed split means that the file claims none for the level. A claimed 61200 ms
    // against a replayed -1 fails with "never ends it"; otherwise the two must agree to the
    // millisecond.
    for (int32_t level = 1; level <= 3; ++level) {
      if (claimed.splits[level] >= 0 && claimed.splits[level] != replayed[level])
        fail(kVerifySplits,
             "splits: the file claims " + LevelName(level) + " in " +
                 RunTimeText(claimed.splits[level]) + ", the replay " +
                 (replayed[level] < 0 ? std::string("never ends it")
                                      : "ends it in " + RunTimeText(replayed[level])));
    }
  }
  // Comes last, after the final call of `fail`, so the verdict line and the returned status tell
  // the same failure.
  out +=
      status == kVerifyHolds ? "verdict: every claim holds\n" : "verdict: fails: " + failure + "\n";
  return status;
}
