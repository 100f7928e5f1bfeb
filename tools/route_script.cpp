// Scripts from routes, and their replay through the leapwick headless host.
#include "tools/route_script.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "host/host_main.h"
#include "platform/module.h"

namespace route {
namespace {

// The menu opens on "Start Game"; each roll down skips the unavailable "Resume Game" and "High
// Scores" and the separator, so one roll reaches "Skip to Level 2" and two "Skip to Level 3".
constexpr int64_t kMenuOpenTick = 10;
constexpr int64_t kMenuStepTicks = 10;
constexpr int64_t kWorldScreenTicks = 100;  // the announcement's pause before play
constexpr int64_t kGameTickTicks = 10;
// Inputs for a game tick go halfway between two timer messages.
constexpr int64_t kInputOffset = 5;

// The click comes one step after the last roll. For level 3 the menu opens at 10, the rolls are at
// 20 and 30, and the choice is at 40.
int64_t ChoiceTick(int32_t level) {
  return kMenuOpenTick + kMenuStepTicks * level;
}

// The level indexes kEntry directly, so it must be 1 to 3; the empty entry only fills place 0.
// Level 1 needs no roll.
void AddMenu(std::ostringstream& out, int32_t level) {
  static const char* const kEntry[] = {"", "Start Game", "Skip to Level 2", "Skip to Level 3"};
  out << "# The main menu, then \"" << kEntry[level] << "\".\n";
  out << kMenuOpenTick << " click\n";
  for (int32_t k = 1; k < level; ++k) out << kMenuOpenTick + kMenuStepTicks * k << " down\n";
  out << ChoiceTick(level) << " click\n";
}

// Writes one event kind of the route as runs of "T EVENT repeat N every 10".
void AddRoute(std::ostringstream& out, const Route& r, int64_t start) {
  // Stands for count events, the first at tick and the others kGameTickTicks apart.
  struct Run {
    int64_t tick;
    const char* event;
    int64_t count;
  };
  std::vector<Run> runs;
  // Holds indexes and not pointers, since runs may move its elements as it grows.
  std::map<std::string, size_t> open;  // the run each event kind is extending
  for (size_t k = 0; k < r.actions.size(); ++k) {
    // With a start of 120 the first inputs go at 125, ahead of the timer message at 130 that plays
    // them.
    const int64_t at = start + kGameTickTicks * static_cast<int64_t>(k) + kInputOffset;
    const uint8_t a = r.actions[k];
    const char* events[3] = {};
    int n = 0;
    if (a & kForward) events[n++] = "down";
    if (a & kBackward) events[n++] = "up";
    if (a & kJump) events[n++] = "click";
    // Goes through all three kinds, not just those of this action, because a kind that is absent
    // has to end its run.
    for (const char* e : {"down", "up", "click"}) {
      bool here = false;
      for (int i = 0; i < n; ++i) here = here || std::string(events[i]) == e;
      auto it = open.find(e);
      if (!here) {
        if (it != open.end()) open.erase(it);
        continue;
      }
      if (it != open.end()) {
        Run& run = runs[it->second];
        // The run grows only if this event falls exactly where its next repeat would be.
        if (run.tick + kGameTickTicks * run.count == at) {
          ++run.count;
          continue;
        }
      }
      open[e] = runs.size();
      runs.push_back({at, e, 1});
    }
  }
  // Stable, so runs that start on the same tick stay in the order down, up, click, the order in
  // which the search delivers them.
  std::stable_sort(runs.begin(), runs.end(),
                   [](const Run& x, const Run& y) { return x.tick < y.tick; });
  for (const Run& run : runs) {
    // Forward held for three game ticks from 125 becomes "125 down repeat 3 every 10", which
    // stands for 125, 135 and 145.
    out << run.tick << ' ' << run.event;
    if (run.count > 1) out << " repeat " << run.count << " every " << kGameTickTicks;
    out << '\n';
  }
}

// The tick of the timer message that plays the last action, not of that action's input, which goes
// kInputOffset after the message before. From 120, a route of 300 actions finishes at 3120.
int64_t FinishTick(const Route& r, int64_t start) {
  return start + kGameTickTicks * static_cast<int64_t>(r.actions.size());
}

// The moments worth a picture, in ticks after a level's finishing tick: the flag halfway down
// its pole, then the next level's announcement or the end-of-game message.
constexpr int64_t kFlagShot = 200;
constexpr int64_t kNextWorldShot = 640;
constexpr int64_t kEndMessageShot = 1300;
constexpr int64_t kTitleShot = 20;  // after the end-of-game sequence

void AddWorldShot(std::ostringstream& out, int64_t tick, int32_t level) {
  out << tick << " shot world-1-" << level << '\n';
}

// Here finish is the tick that ends the level and end is when its closing sequence is over; end is
// used only after level 3, for the title.
void AddEndShots(std::ostringstream& out, int64_t finish, int64_t end, int32_t level,
                 bool nextLevelFollows) {
  out << finish + kFlagShot << " shot flag-1-" << level << '\n';
  if (level < 3) {
    // When another level follows in the script, WholeGameScript takes the picture of its
    // announcement itself, and a second one would repeat the name.
    if (!nextLevelFollows) AddWorldShot(out, finish + kNextWorldShot, level + 1);
    return;
  }
  out << finish + kEndMessageShot << " shot end-message\n";
  out << end + kTitleShot << " shot title\n";
}

}  // namespace

// 120, 130 and 140 for levels 1, 2 and 3, as each further entry costs one more menu step.
int64_t LevelStartTick(int32_t level) {
  return ChoiceTick(level) + kWorldScreenTicks;
}

RouteScript LevelScript(const Route& r, int32_t level, bool shots) {
  RouteScript s;
  std::ostringstream out;
  // The sounds have to be on, since ReplayFinishes recognises a level's end by its tones.
  out << "# Level 1-" << level << " from its menu entry, finished in " << r.actions.size()
      << " game ticks.\nset music off\nset sounds on\n";
  AddMenu(out, level);
  const int64_t start = LevelStartTick(level);
  // Halfway through the announcement's pause, 50 ticks before play starts.
  if (shots) AddWorldShot(out, start - kWorldScreenTicks / 2, level);
  out << "# Play: one game tick every 10 ticks from " << start + kGameTickTicks << ".\n";
  AddRoute(out, r, start);
  const int64_t finish = FinishTick(r, start);
  s.finishes.push_back({level, finish, r.finishTones});
  s.endTick = finish + r.finishTicks;
  if (shots) AddEndShots(out, finish, s.endTick, level, false);
  s.text = out.str();
  return s;
}

// Only level 1 goes through the menu. Each later level starts where the closing sequence of the
// one before is over, so a wrong finishTicks would shift every input after it.
RouteScript WholeGameScript(const std::vector<Route>& routes, bool shots) {
  RouteScript s;
  std::ostringstream out;
  out << "# The whole game from \"Start Game\" through levels 1-1, 1-2 and 1-3.\n"
         "set music off\nset sounds on\n";
  AddMenu(out, 1);
  int64_t start = LevelStartTick(1);
  for (size_t i = 0; i < routes.size(); ++i) {
    const int32_t level = static_cast<int32_t>(i) + 1;
    out << "# Level 1-" << level << ": " << routes[i].actions.size() << " game ticks from " << start
        << ".\n";
    if (shots) AddWorldShot(out, start - kWorldScreenTicks / 2, level);
    AddRoute(out, routes[i], start);
    const int64_t finish = FinishTick(routes[i], start);
    s.finishes.push_back({level, finish, routes[i].finishTones});
    // Moves on before AddEndShots, which takes the new value as the end of this level's sequence.
    start = finish + routes[i].finishTicks;
    if (shots) AddEndShots(out, finish, start, level, i + 1 < routes.size());
  }
  s.endTick = start;
  s.text = out.str();
  return s;
}

// Runs the host inside this process and compares the tones it logged with those the search
// recorded. The script and the tone list stay in workDir for the caller to remove.
bool ReplayFinishes(const RouteScript& script, const std::string& workDir, std::string* error) {
  namespace fs = std::filesystem;
  fs::create_directories(workDir);
  const fs::path scriptPath = fs::path(workDir) / "route.txt";
  const fs::path tonesPath = fs::path(workDir) / "tones.txt";
  // The unnamed stream closes at the end of this statement, so the script is complete on disk
  // before the host opens it.
  std::ofstream(scriptPath) << script.text;
  std::vector<std::string> args = {"leapwick",
                                   "--host",
                                   "headless",
                                   "--script",
                                   scriptPath.string(),
                                   "--until",
                                   std::to_string(script.endTick + 100),
                                   "--tones",
                                   tonesPath.string(),
                                   "--frames",
                                   workDir};
  // These pointers lead into the strings of args, which must not change or grow until HostMain
  // returns. The closing null is not counted in the size passed on.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int status = HostMain(static_cast<int>(args.size()), argv.data(), &RimModuleHeader);
  if (status != 0) {
    *error = "the headless run ended with status " + std::to_string(status);
    return false;
  }
  // A multimap, because several tones may start in the same millisecond.
  std::multimap<int64_t, int32_t> tones;
  std::ifstream in(tonesPath);
  for (int64_t startMs, frequency, length; in >> startMs >> frequency >> length;) {
    tones.emplace(startMs, static_cast<int32_t>(frequency));
  }
  for (const Finish& f : script.finishes) {
    // Without this a level with no recorded tones would skip the loop below and pass unchecked.
    if (f.tones.empty()) {
      *error = "level 1-" + std::to_string(f.level) + " ends without a tone to check it by";
      return false;
    }
    for (const FinishTone& t : f.tones) {
      // A device tick is 10 ms, so a finish at tick 3120 is looked for at 31200 ms plus the tone's
      // offset. The match is exact to the millisecond.
      const int64_t at = f.tick * 10 + t.offsetMs;
      bool found = false;
      for (auto [it, end] = tones.equal_range(at); it != end; ++it)
        found |= it->second == t.frequency;
      if (!found) {
        *error = "level 1-" + std::to_string(f.level) + " did not end at tick " +
                 std::to_string(f.tick) + ": no " + std::to_string(t.frequency) + " Hz tone at " +
                 std::to_string(at) + " ms";
        return false;
      }
    }
  }
  return true;
}

}  // namespace route
