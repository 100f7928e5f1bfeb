// Fuzz target: the input-script parser. A refused script names its file and line in one short
// printable line; an accepted one has its events in tick order and no two shots writing one file,
// and writing it out again gives a script that parses to the same events.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "host/script/script.h"

namespace {

bool SameEvents(const Script& a, const Script& b) {
  if (a.events.size() != b.events.size() || a.music != b.music || a.sounds != b.sounds ||
      a.device != b.device) {
    return false;
  }
  for (size_t i = 0; i < a.events.size(); ++i) {
    const ScriptEvent& x = a.events[i];
    const ScriptEvent& y = b.events[i];
    if (x.tick != y.tick || x.kind != y.kind || x.character != y.character || x.name != y.name ||
        x.ms != y.ms) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Script script;
  std::string error;
  if (!ParseScript(text, "fuzz.txt", &script, &error)) {
    if (error.rfind("fuzz.txt:", 0) != 0) std::abort();
    // One short line of printable text, whatever the script held.
    if (error.size() > 200) std::abort();
    for (char c : error) {
      if (c < 32 || c > 126) std::abort();
    }
    return 0;
  }
  std::set<std::string> files;
  for (const ScriptEvent& e : script.events) {
    if (e.kind == ScriptEventKind::Shot && !files.insert(ShotFileName(e.name)).second)
      std::abort();  // two shots would write one picture
  }
  int64_t last = 0;
  for (const ScriptEvent& e : script.events) {
    if (e.tick < last) std::abort();
    last = e.tick;
  }
  if (script.LastTick() != last) std::abort();
  ScriptWriter writer;
  if (script.device) writer.SetDevice(*script.device);
  if (script.music) writer.SetMusic(*script.music);
  if (script.sounds) writer.SetSounds(*script.sounds);
  for (const ScriptEvent& e : script.events) {
    if (!writer.AddEvent(e)) {
      std::abort();  // the parser accepted an event that a script cannot carry
    }
  }
  Script again;
  if (!ParseScript(writer.Text(), "again.txt", &again, &error)) std::abort();
  if (!SameEvents(script, again)) std::abort();
  return 0;
}
