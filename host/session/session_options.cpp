// From the command line to the interactive session's setup.
#include "host/session/session_options.h"

#include <cstdio>
#include <cstdlib>

#include "host/common/excerpt.h"
#include "host/session/race_files.h"
#include "host/session/run_record.h"
#include "platform/durable_file.h"

bool InteractiveSetup(const HostOptions& options, HostKind host, const RimHeader* module,
                      Script* replay, SessionSetup* setup, std::string* error, Script* race) {
  setup->module = module;
  setup->type = options.device;
  setup->typeGiven = options.deviceGiven;
  setup->startOnHome = options.home;
  setup->dataDir = DataDirFor(options, host);
  setup->sessionPath = SessionPathFor(options, host);
  setup->fresh = options.fresh;
  setup->interactive = true;
  setup->recordPath = options.record;
  setup->keepRuns = true;
  if (!options.replay.empty()) {
    if (!LoadScript(options.replay, replay, error)) return false;
    setup->replay = replay;
    setup->replayPath = options.replay;
    // A replay sees what the recording saw: the settings it names, and databases of its own (as
    // in the headless host), so the player's stored games do not change what it shows.
    if (options.dataDir.empty()) setup->dataDir.clear();
  }
  // `best` is the player's own, in the data directory the player keeps.
  return RaceSetup(options, DataDirFor(options, host), race, setup, error);
}

bool RaceSetup(const HostOptions& options, const std::string& dataDir, Script* race,
               SessionSetup* setup, std::string* error) {
  if (options.race.empty()) return true;
  std::string path;
  if (race == nullptr || !RaceFile(options.race, dataDir, &path, error)) {
    if (race == nullptr) *error = "--race is not offered here";
    return false;
  }
  if (!LoadScript(path, race, error)) return false;
  if (race->events.empty()) {
    *error = PrintableText(path) + ": no run to race in it (not one event)";
    return false;
  }
  setup->race = race;
  setup->raceName = options.race;
  // A kept run says whether it was played by hand; the race's first note passes that on.
  std::vector<uint8_t> bytes;
  std::string why;
  if (durable::ReadFile(path, kMaxScriptBytes, &bytes, &why) == durable::ReadResult::Read) {
    setup->raceHow = HowItWasMade(ReadRunClaims(std::string(bytes.begin(), bytes.end())));
  }
  return true;
}

bool PrepareInteractive(const HostOptions& options, HostKind host, const RimHeader* module,
                        InteractivePlay* play) {
  std::string error;
  SessionSetup setup;
  if (!InteractiveSetup(options, host, module, &play->replay, &setup, &error, &play->race) ||
      !play->session.Prepare(setup, &error)) {
    std::fprintf(stderr, "leapwick: %s\n", error.c_str());
    return false;
  }
  if (host == HostKind::Window) {
    play->session.SetHints("F1: controls", "the home screen: Ctrl+Q quits Leapwick");
  } else {
    play->session.SetHints("F1: controls, Ctrl+Q: quit", "The home screen: Ctrl+Q quits Leapwick");
  }
  return true;
}

void SayPresented(uint64_t presented, const Session& session) {
  if (std::getenv("LEAPWICK_STATS") == nullptr) return;
  std::fprintf(stderr, "leapwick: %llu frames presented in %lld ms\n",
               static_cast<unsigned long long>(presented), static_cast<long long>(session.NowMs()));
}
