// Makes a session file of a long-lived handheld, for measuring what a long history costs: the
// whole game played through again and again with music and sounds on, for the hours asked.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/common/settings_database.h"
#include "host/script/script.h"
#include "host/session/handheld.h"
#include "host/session/session_log.h"
#include "platform/module.h"

namespace {

constexpr int64_t kGameTicks = 13'500;  // the whole game and its end message, back on the title
constexpr int64_t kHourTicks = 360'000;

int Usage() {
  std::fprintf(stderr, "usage: long_session --hours N --script WHOLE_GAME.txt --out FILE.lws\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  double hours = 0;
  std::string scriptPath;
  std::string out;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--hours") {
      hours = std::strtod(argv[i + 1], nullptr);
    } else if (flag == "--script") {
      scriptPath = argv[i + 1];
    } else if (flag == "--out") {
      out = argv[i + 1];
    } else {
      return Usage();
    }
  }
  if (hours <= 0 || scriptPath.empty() || out.empty() || argc % 2 != 1) return Usage();
  Script game;
  std::string error;
  if (!LoadScript(scriptPath, &game, &error)) {
    std::fprintf(stderr, "long_session: %s\n", error.c_str());
    return 2;
  }
  HandheldSetup setup;
  setup.module = &RimModuleHeader;
  Handheld handheld(setup);
  if (!handheld.PowerOn(
          device::DeviceType::Large,
          {{kOptionsDatabase, kMusicRecord, {1}}, {kOptionsDatabase, kSoundsRecord, {1}}},
          &error)) {
    std::fprintf(stderr, "long_session: %s\n", error.c_str());
    return 1;
  }
  const int64_t ticks = static_cast<int64_t>(hours * double(kHourTicks));
  // Round after round, each posted only as it comes, so the device's queue stays short.
  for (int64_t start = 0; start < ticks; start += kGameTicks) {
    const int64_t end = std::min(ticks, start + kGameTicks);
    for (const ScriptEvent& e : game.events) {
      if (!Script::IsInput(e.kind) || start + e.tick > end) continue;
      handheld.Post(start + e.tick, Script::ToInput(e));
    }
    handheld.RunUntilTick(end);
  }
  SessionLog log = handheld.Log();
  log.picture = handheld.Device().ReadDisplay();
  if (!WriteSessionFile(out, log, &error)) {
    std::fprintf(stderr, "long_session: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s: %.1f hours, %zu inputs\n", out.c_str(), hours, log.inputs.size());
  handheld.PowerOff();
  return 0;
}
