// route_finder: searches the fastest route through a level (or all three) and writes it as an
// input script for `leapwick --host headless --script FILE`, then replays it there to check it.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/route_script.h"
#include "tools/route_search.h"

namespace {

// Searches a route for each level asked for, turns the routes into one input script, writes it to
// a file or standard output, and then replays it as a check. The levels are searched one after
// another, and the first without a route ends the run before any script is written. The replay
// comes after the writing, so a script that fails it has already been put out. The exit status is
// 2 for bad arguments or a file that cannot be written, and 1 for a missing route or a failed
// replay.
int Usage(const char* message) {
  if (message) std::fprintf(stderr, "route_finder: %s\n", message);
  std::fprintf(stderr,
               "usage: route_finder [--level 1|2|3|all] [--beam N] [--per-progress N]\n"
               "                    [--max-ticks N] [--threads N] [--out FILE] [--shots]\n"
               "                    [--no-replay]\n"
               "Writes the fastest route found as an input script (with --shots, with pictures\n"
               "of the moments that matter) and replays it in the headless host to check it.\n"
               "--threads: handhelds searching at once, each on a core of its own (6, or the\n"
               "cores there are when fewer; the route found is the same for any number).\n");
  return 2;
}

// Accepts text only if all of it is one decimal number from low to high; *value is left alone
// otherwise, so a default survives.
bool ParseInt(const char* text, int32_t low, int32_t high, int32_t* value) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  // The first test catches text with no digits, the second anything left over, as in "12x". A
  // number too big for long comes back from strtol as its limit, which the range then rejects.
  if (end == text || *end != '\0' || v < low || v > high) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  route::SearchOptions options;
  // hardware_concurrency may return 0 when the count is unknown; the clamp makes that 1.
  options.threads = static_cast<int32_t>(std::clamp(std::thread::hardware_concurrency(), 1u, 6u));
  bool all = false;
  bool replay = true;
  bool shots = false;
  std::string outPath;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that needs a value but stands last matches none of its branches and ends up as an
    // unknown option.
    const bool hasValue = i + 1 < argc;
    if (arg == "--level" && hasValue) {
      const std::string v = argv[++i];
      if (v == "all") {
        all = true;
      } else if (!ParseInt(v.c_str(), 1, 3, &options.level)) {
        return Usage("--level takes 1, 2, 3 or all");
      }
    } else if (arg == "--beam" && hasValue) {
      if (!ParseInt(argv[++i], 1, 1000000, &options.beamWidth)) return Usage("bad --beam");
    } else if (arg == "--per-progress" && hasValue) {
      if (!ParseInt(argv[++i], 1, 1000000, &options.perProgress)) {
        return Usage("bad --per-progress");
      }
    } else if (arg == "--max-ticks" && hasValue) {
      if (!ParseInt(argv[++i], 1, 1000000, &options.maxTicks)) return Usage("bad --max-ticks");
    } else if (arg == "--threads" && hasValue) {
      // The planner of the search marks handhelds as bits of a 64-bit mask, so this limit must not
      // go above 64.
      if (!ParseInt(argv[++i], 1, 48, &options.threads)) return Usage("--threads takes 1 to 48");
    } else if (arg == "--out" && hasValue) {
      outPath = argv[++i];
    } else if (arg == "--shots") {
      shots = true;
    } else if (arg == "--no-replay") {
      replay = false;
    } else if (arg == "--help") {
      Usage(nullptr);
      return 0;
    } else {
      return Usage(("unknown option " + arg).c_str());
    }
  }

  // The order matters: WholeGameScript takes a route's level from its place in the list.
  std::vector<int32_t> levels = all ? std::vector<int32_t>{1, 2, 3} : std::vector{options.level};
  std::vector<route::Route> routes;
  uint64_t ticks = 0;
  double seconds = 0;
  for (int32_t level : levels) {
    options.level = level;
    route::Route r = route::FindRoute(options);
    ticks += r.simulatedTicks;
    seconds += r.seconds;
    if (!r.finished) {
      std::fprintf(stderr, "route_finder: no route through level 1-%d within %d ticks\n", level,
                   options.maxTicks);
      return 1;
    }
    std::printf("level 1-%d: %zu game ticks; searched %llu ticks in %.2f s (%.0f ticks/s)\n", level,
                r.actions.size(), static_cast<unsigned long long>(r.simulatedTicks), r.seconds,
                static_cast<double>(r.simulatedTicks) / r.seconds);
    // The move comes last, as the lines above still read r.
    routes.push_back(std::move(r));
  }
  if (all) {
    // Total ticks over total time, so a long search weighs more than a short one, unlike a mean of
    // the levels' rates.
    std::printf("whole search: %.0f ticks/s\n", static_cast<double>(ticks) / seconds);
  }
  const route::RouteScript script = all ? route::WholeGameScript(routes, shots)
                                        : route::LevelScript(routes[0], options.level, shots);
  if (!outPath.empty()) {
    std::ofstream out(outPath);
    out << script.text;
    if (!out) {
      std::fprintf(stderr, "route_finder: %s: cannot write\n", outPath.c_str());
      return 2;
    }
  } else {
    std::fputs(script.text.c_str(), stdout);
  }
  if (replay) {
    std::string error;
    // The process number keeps runs at the same time out of each other's files.
    const std::string dir = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                            "/route_finder_" + std::to_string(static_cast<long>(getpid()));
    if (!route::ReplayFinishes(script, dir, &error)) {
      std::fprintf(stderr, "route_finder: replay failed: %s\n", error.c_str());
      return 1;
    }
    // Reached only after a good replay; a failed one leaves its script and tone list in the
    // directory to look at.
    std::filesystem::remove_all(dir);
    std::printf("replayed in the headless host: every level ends at its tick\n");
  }
  return 0;
}
