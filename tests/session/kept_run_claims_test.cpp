// A kept run says how it was made, and --verify holds it to that: a run played by hand is the
// clean best, one helped by a rewind the assisted best; the verifier's verdict for a true run,
// tampered ones, another game's, an unfinished one and an assisted one; golds from practice.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/headless/run_verify.h"
#include "host/script/script.h"
#include "host/session/identity.h"
#include "host/session/race_files.h"
#include "host/session/run_keeper.h"
#include "host/session/run_link.h"
#include "host/session/run_record.h"
#include "host/session/script_player.h"
#include "host/session/session.h"
#include "host/session/session_options.h"
#include "platform/module.h"

namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteAll(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path) << text;
}

std::string RoutePath(const std::string& name) {
  std::string path;
  std::string error;
  EXPECT_TRUE(RaceFile(name, "", &path, &error)) << error;
  return path;
}

// The file's text with its checksum line taken out, changed by `edit`, and sealed again: a
// forger who knows the checksum.
std::string Resealed(std::string text, const std::function<void(std::string*)>& edit) {
  const size_t at = text.find("# checksum: ");
  if (at != std::string::npos) text.erase(at, text.find('\n', at) + 1 - at);
  edit(&text);
  return SealRun(text);
}

void ReplaceLine(std::string* text, const std::string& prefix, const std::string& line) {
  const size_t at = text->find(prefix);
  ASSERT_NE(at, std::string::npos) << prefix;
  text->replace(at, text->find('\n', at) - at, line);
}

class KeptRunClaimsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("leapwick-claims-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // `script` played as an interactive host plays its player's input, keeping finished runs;
  // the last note shown.
  // With `replay`, the script is a --replay instead.
  std::string Play(const Script& script, bool replay = false, int64_t until = 14000) {
    SessionSetup setup;
    setup.module = &RimModuleHeader;
    setup.presets = ScriptPresets(script);
    setup.interactive = true;
    setup.keepRuns = true;
    setup.dataDir = dir_.string();
    if (replay) setup.replay = &script;
    Session session;
    std::string error;
    EXPECT_TRUE(session.Prepare(setup, &error)) << error;
    EXPECT_TRUE(session.PowerOn(0, &error)) << error;
    const Script none;
    ScriptPlayer player(session, replay ? none : script, {});
    std::string finishNote;
    for (int64_t tick = 0; tick <= until; tick += 50) {
      player.PlayTo(tick);
      if (session.Note().rfind("finished", 0) == 0) finishNote = session.Note();
    }
    session.Finish(&error);
    return finishNote;
  }
  Script Load(const std::string& path) {
    Script script;
    std::string error;
    EXPECT_TRUE(LoadScript(path, &script, &error)) << error;
    return script;
  }
  Script Parse(const std::string& text) {
    Script script;
    std::string error;
    EXPECT_TRUE(ParseScript(text, "script", &script, &error)) << error;
    return script;
  }
  int Verify(const std::filesystem::path& path, std::string* report) {
    std::string error;
    const int status = VerifyRun(path.string(), &RimModuleHeader, dir_.string(), report, &error);
    EXPECT_NE(status, 2) << error;
    return status;
  }
  std::filesystem::path Runs() const { return dir_ / "runs"; }
  std::filesystem::path dir_;
};

TEST_F(KeptRunClaimsTest, ARunByHandIsTheBestAndOneAfterARewindTheAssistedBest) {
  const std::string route = ReadAll(RoutePath("fastest"));
  const std::string clean = Play(Parse(route));
  EXPECT_NE(clean.find("your best run by hand (no assist), kept"), std::string::npos) << clean;
  const RunClaims best = ReadRunClaims(ReadAll(Runs() / RunKeeper::kBestName));
  EXPECT_TRUE(best.hasChecksum && best.checksumMatches);
  EXPECT_EQ(best.record.runMs, 115100);
  EXPECT_EQ(best.record.identity, CurrentIdentity().Text());
  EXPECT_FALSE(best.record.assists.Any());
  EXPECT_GT(best.record.splits[1], 0);
  EXPECT_GT(best.record.splits[2], best.record.splits[1]);
  EXPECT_EQ(best.record.splits[3], 115100);

  // The same route with a rewind after its last input, before the flag: the same handheld time,
  // but assisted; the clean best stays.
  const std::string rewound = Play(Parse(route + "11400 rewind 300\n"));
  EXPECT_NE(rewound.find("finished in 1:55.10"), std::string::npos) << rewound;
  EXPECT_NE(rewound.find("as assisted (rewinds 1)"), std::string::npos) << rewound;
  EXPECT_NE(rewound.find("best-assisted.txt"), std::string::npos) << rewound;
  RunClaims assisted = ReadRunClaims(ReadAll(Runs() / RunKeeper::kAssistedName));
  EXPECT_EQ(assisted.record.assists.rewinds, 1);
  EXPECT_EQ(assisted.record.runMs, 115100);
  EXPECT_FALSE(ReadRunClaims(ReadAll(Runs() / RunKeeper::kBestName)).record.assists.Any());
  // The route fed in as a --replay: every input after the start was replayed. It is no faster,
  // so the assisted best stays the rewound one.
  const Script fed = Parse(route);
  const std::string replayed = Play(fed, true);
  EXPECT_NE(replayed.find("as assisted (replayed input "), std::string::npos) << replayed;
  EXPECT_NE(replayed.find("the assisted best is 1:55.10"), std::string::npos) << replayed;

  // `--race best` races the clean one.
  std::string path;
  std::string error;
  ASSERT_TRUE(RaceFile("best", dir_.string(), &path, &error)) << error;
  EXPECT_EQ(std::filesystem::path(path).filename(), RunKeeper::kBestName);
  for (const auto& [name, how] : {std::pair{"best", "by hand with no assist"},
                                  std::pair{"best-assisted", "assisted (rewinds 1)"}}) {
    HostOptions options;
    options.race = name;
    Script race;
    SessionSetup setup;
    ASSERT_TRUE(RaceSetup(options, dir_.string(), &race, &setup, &error)) << error;
    EXPECT_EQ(setup.raceHow, how);
  }
}

TEST_F(KeptRunClaimsTest, VerifyHoldsARunToEveryClaim) {
  const std::string route = ReadAll(RoutePath("fastest"));
  Play(Parse(route));
  Play(Parse(route + "11400 rewind 300\n"));
  const std::string kept = ReadAll(Runs() / RunKeeper::kBestName);
  const std::string other = "leapwick 0.9.0, game 00000000000000ff, platform 1";
  struct Case {
    const char* name;
    std::string text;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {"a true run", kept, kVerifyHolds, "verdict: every claim holds"},
      {"a time changed",
       [&] {
         std::string text = kept;
         ReplaceLine(&text, "# run-ms: ", "# run-ms: 100000");
         return text;
       }(),
       kVerifyChecksum, "checksum: the file was changed after it was kept"},
      {"a time changed and sealed again",
       Resealed(kept, [](std::string* t) { ReplaceLine(t, "# run-ms: ", "# run-ms: 100000"); }),
       kVerifyTime, "time: the file claims 1:40.00, the replay finishes in 1:55.10"},
      {"a split changed and sealed again",
       Resealed(kept,
                [](std::string* t) { ReplaceLine(t, "# split-ms: 1-1 ", "# split-ms: 1-1 100"); }),
       kVerifySplits, "splits: the file claims 1-1 in 0.10 s"},
      {"a start moved and sealed again",
       Resealed(kept, [](std::string* t) { ReplaceLine(t, "# start-tick: ", "# start-tick: 7"); }),
       kVerifyStartLevel, "start: no game starts at tick 7 as claimed"},
      {"another game's",
       Resealed(kept,
                [&](std::string* t) { ReplaceLine(t, "# identity: ", "# identity: " + other); }),
       kVerifyIdentity, "identity: made by " + other},
      {"unfinished", Resealed(kept, [](std::string* t) { t->resize(t->find("\n8335 ") + 1); }),
       kVerifyFinish, "finish: the replay does not finish the game"},
      {"assisted", ReadAll(Runs() / RunKeeper::kAssistedName), kVerifyHolds,
       "assists: rewinds 1 (an assisted run)"},
      {"a shipped route, which claims nothing", route, kVerifyHolds,
       "time: 1:55.10 of handheld time, from 1-1 (the file claims no time)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = dir_ / "verify.txt";
    WriteAll(file, c.text);
    std::string report;
    EXPECT_EQ(Verify(file, &report), c.status) << report;
    EXPECT_NE(report.find(c.says), std::string::npos) << report;
    if (c.status == kVerifyHolds) {
      EXPECT_NE(report.find("splits: 1-1 42.90 s, 1-2 1:07.90, 1-3 1:55.10"), std::string::npos)
          << report;
    }
  }
}

TEST_F(KeptRunClaimsTest, PractiseALevelAndItsGoldMovesButNeverTheBest) {
  // A whole game by hand sets the best and every gold; their sum is its time.
  Play(Load(RoutePath("fastest")));
  const std::string best = ReadAll(Runs() / RunKeeper::kBestName);
  RunKeeper before(dir_.string());
  EXPECT_EQ(before.SumOfBest(), 115100);
  const int64_t whole12 = before.Gold(2);
  ASSERT_GT(whole12, 0);

  // 1-2 from the menu: its segment starts at the menu, not after 1-1's flag, so it is a gold.
  Play(Load(RoutePath("fastest-1-2")));
  RunKeeper after(dir_.string());
  EXPECT_LT(after.Gold(2), whole12);
  EXPECT_EQ(after.Gold(1), before.Gold(1));
  EXPECT_EQ(after.Gold(3), before.Gold(3));
  EXPECT_EQ(ReadAll(Runs() / RunKeeper::kBestName), best);
  EXPECT_EQ(after.BestMs(), 115100);

  // A practice helped along moves no gold; the finish note gives the sum of best.
  Play(Parse(ReadAll(RoutePath("fastest-1-2")) + "2000 rewind 300\n"));
  EXPECT_EQ(RunKeeper(dir_.string()).Gold(2), after.Gold(2));
  const std::string note = Play(Load(RoutePath("fastest")));
  EXPECT_NE(note.find("sum of best " + RunTimeText(after.SumOfBest())), std::string::npos) << note;
  std::string report;
  EXPECT_EQ(Verify(Runs() / RunKeeper::kBestName, &report), kVerifyHolds);
  EXPECT_NE(report.find("sum of best " + RunTimeText(after.SumOfBest())), std::string::npos)
      << report;
}

TEST_F(KeptRunClaimsTest, ALinkHoldsTheKeptRunWholeAndOnlyASoundOne) {
  Play(Load(RoutePath("fastest")));
  const std::string best = (Runs() / RunKeeper::kBestName).string();
  std::string link;
  std::string error;
  ASSERT_TRUE(RunLink(best, "https://example.org/play/?clock=real", &link, &error)) << error;
  const std::string prefix = "https://example.org/play/?clock=real#run=";
  ASSERT_EQ(link.rfind(prefix, 0), 0u) << link;
  // base64url back to bytes, then inflated: the file as it was.
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::vector<uint8_t> packed;
  uint32_t bits = 0;
  int count = 0;
  for (char c : link.substr(prefix.size())) {
    ASSERT_NE(digits.find(c), std::string::npos) << c;
    bits = bits << 6 | uint32_t(digits.find(c));
    if ((count += 6) >= 8) packed.push_back(uint8_t(bits >> (count -= 8)));
  }
  const std::string text = ReadAll(best);
  std::vector<uint8_t> back(text.size() + 16);
  uLongf size = back.size();
  ASSERT_EQ(uncompress(back.data(), &size, packed.data(), uLong(packed.size())), Z_OK);
  EXPECT_EQ(std::string(back.begin(), back.begin() + std::ptrdiff_t(size)), text);
  EXPECT_LT(link.size(), text.size()) << "compressed";

  // What a page would refuse is no link.
  const std::filesystem::path changed = dir_ / "changed.txt";
  std::string edited = text;
  ReplaceLine(&edited, "# run-ms: ", "# run-ms: 1");
  WriteAll(changed, edited);
  const std::pair<std::string, std::string> refused[] = {
      {RoutePath("fastest"), "not a kept run with its identity and checksum"},
      {changed.string(), "its checksum does not hold"},
  };
  for (const auto& [path, why] : refused) {
    EXPECT_FALSE(RunLink(path, kDefaultSite, &link, &error));
    EXPECT_NE(error.find(why), std::string::npos) << error;
  }
  EXPECT_FALSE(RunLink(best, "javascript:alert(1)", &link, &error));
  EXPECT_NE(error.find("--site must be an http or https address"), std::string::npos) << error;
}

}  // namespace
