// The handheld's state hash across restores: a straight run and the same inputs with saves and
// loads, rewinds and a wake between them give equal hashes, each run a process of its own (as a
// netplay peer's would be).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Event {
  int64_t tick;
  std::string what;
};

// Play through the title, the menu and a stretch of level 1-1: walking, leaps, a pause, a tune.
std::vector<Event> Play() {
  std::vector<Event> events = {{10, "click"}, {20, "click"}};
  for (int64_t t = 130; t < 700; t += 10) events.push_back({t, t % 70 == 0 ? "click" : "down"});
  events.push_back({405, "key p"});
  events.push_back({455, "key p"});
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.tick < b.tick; });
  return events;
}

// The events of `events` after `from` up to `to`, `shift` ticks later.
std::vector<Event> Part(const std::vector<Event>& events, int64_t from, int64_t to, int64_t shift) {
  std::vector<Event> part;
  for (const Event& e : events) {
    if (e.tick > from && e.tick <= to) part.push_back({e.tick + shift, e.what});
  }
  return part;
}

// A script of these pieces, its lines by tick (a tick's lines in the order given).
std::string Script(const std::string& head, std::vector<std::vector<Event>> pieces) {
  std::vector<Event> all;
  for (auto& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
  std::stable_sort(all.begin(), all.end(),
                   [](const Event& a, const Event& b) { return a.tick < b.tick; });
  std::string text = head;
  for (const Event& e : all) text += std::to_string(e.tick) + " " + e.what + "\n";
  return text;
}

std::vector<Event> HashesAt(int64_t shift) {
  return {{600 + shift, "hash a"}, {690 + shift, "hash b"}};
}

// Runs the program headless on `script`; the hash lines it printed, by name.
std::map<std::string, std::string> Hashes(const std::string& name, const std::string& script,
                                          const std::string& options = "") {
  const fs::path dir = fs::path(LEAPWICK_BINARY_DIR) / "state-hash";
  fs::create_directories(dir);
  const fs::path file = dir / (name + "-" + std::to_string(getpid()) + ".txt");
  std::ofstream(file) << script;
  const std::string command = std::string(LEAPWICK_PROGRAM) + " --host headless --script " +
                              file.string() + " " + options + " 2>&1";
  std::map<std::string, std::string> hashes;
  FILE* out = popen(command.c_str(), "r");
  EXPECT_NE(out, nullptr);
  if (out == nullptr) return hashes;
  char line[256];
  while (std::fgets(line, sizeof line, out) != nullptr) {
    char label[64], value[32];
    long long tick = 0;
    if (std::sscanf(line, "hash %63s %lld %31s", label, &tick, value) == 3) hashes[label] = value;
  }
  EXPECT_EQ(pclose(out), 0) << command;
  fs::remove(file);
  return hashes;
}

class StateHash : public ::testing::TestWithParam<const char*> {
 protected:
  std::string Head() const { return std::string("set music on\ndevice ") + GetParam() + "\n"; }
};

TEST_P(StateHash, EqualAfterEveryKindOfRestore) {
  const std::vector<Event> play = Play();
  const int64_t end = 700;
  const std::map<std::string, std::string> straight =
      Hashes("straight", Script(Head(), {Part(play, -1, end, 0), HashesAt(0)}), "--until 700");
  ASSERT_EQ(straight.size(), 2u);
  EXPECT_NE(straight.at("a"), straight.at("b"));

  // A save and a load on one tick: the menu open over the title, walking as the tune's thread
  // sleeps between notes, paused, and a leap in the air.
  for (int64_t at : {15, 250, 420, 520}) {
    SCOPED_TRACE(at);
    const std::vector<Event> slot = {{at, "save s"}, {at, "load s"}};
    EXPECT_EQ(
        Hashes("saved",
               Script(Head(), {Part(play, -1, at, 0), slot, Part(play, at, end, 0), HashesAt(0)}),
               "--until 700"),
        straight);
  }
  // A save, play on, and a load back: the inputs after the save are given again.
  {
    const int64_t at = 300, back = 380, d = back - at;
    const std::vector<Event> slot = {{at, "save s"}, {back, "load s"}};
    EXPECT_EQ(
        Hashes("loaded",
               Script(Head(), {Part(play, -1, back, 0), slot, Part(play, at, end, d), HashesAt(d)}),
               "--until " + std::to_string(end + d)),
        straight);
  }
  // A rewind of two seconds and the same inputs again.
  for (int64_t at : {350, 470}) {
    SCOPED_TRACE(at);
    const int64_t d = 200;
    const std::vector<Event> rewind = {{at, "rewind 2000"}};
    EXPECT_EQ(Hashes("rewound",
                     Script(Head(), {Part(play, -1, at, 0), rewind, Part(play, at - d, end, d),
                                     HashesAt(d)}),
                     "--until " + std::to_string(end + d)),
              straight);
  }
  // A sleep and a wake: the second half in another process, from the stored session.
  {
    const int64_t at = 440;
    const fs::path session = fs::path(LEAPWICK_BINARY_DIR) / "state-hash" /
                             ("woken-" + std::to_string(getpid()) + ".lws");
    fs::remove(session);
    Hashes("sleep", Script(Head(), {Part(play, -1, at, 0)}),
           "--until " + std::to_string(at) + " --session " + session.string());
    EXPECT_EQ(Hashes("wake", Script("", {Part(play, at, end, -at), HashesAt(-at)}),
                     "--until " + std::to_string(end - at) + " --session " + session.string()),
              straight);
    fs::remove(session);
  }
}

INSTANTIATE_TEST_SUITE_P(BothDisplays, StateHash, ::testing::Values("large", "small"));

}  // namespace
