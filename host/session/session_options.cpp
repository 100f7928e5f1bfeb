// From the command line to the interactive session's setup.
#include "host/session/session_options.h"

#include "host/common/excerpt.h"

bool InteractiveSetup(const HostOptions& options, HostKind host, const RimHeader* module,
                      Script* replay, SessionSetup* setup, std::string* error) {
  setup->module = module;
  setup->type = options.device;
  setup->typeGiven = options.deviceGiven;
  setup->startOnHome = options.home;
  setup->dataDir = DataDirFor(options, host);
  setup->sessionPath = SessionPathFor(options, host);
  setup->fresh = options.fresh;
  setup->interactive = true;
  setup->recordPath = options.record;
  if (!options.replay.empty()) {
    if (!LoadScript(options.replay, replay, error)) return false;
    setup->replay = replay;
    setup->replayPath = options.replay;
    // A replay sees what the recording saw: the settings it names, and databases of its own (as
    // in the headless host), so the player's stored games do not change what it shows.
    if (options.dataDir.empty()) setup->dataDir.clear();
  }
  return true;
}
