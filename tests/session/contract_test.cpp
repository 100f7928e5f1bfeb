// The contract between the session and every host (host/session/frontend.h), with the game: the
// command table at a press, a repeat and a release, with and without releases; the sound rule;
// what a restore cuts; and a script's late batch replayed as the live handheld took it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/script/script.h"
#include "host/session/frontend.h"
#include "host/session/script_player.h"
#include "host/session/session.h"
#include "platform/module.h"

namespace {

// Everything the session gives, as a host would be given it.
struct Given : Frontend {
  device::DisplayImage picture;
  int32_t pictures = 0;
  std::string note;
  std::vector<device::Tone> tones;
  std::vector<int64_t> cuts;  // each Cut's session time
  bool sound = false;

  void Picture(const device::DisplayImage& image, int64_t) override {
    picture = image;
    ++pictures;
  }
  void Note(const std::string& text) override { note = text; }
  void Tones(const std::vector<device::Tone>& given, int64_t) override {
    tones.insert(tones.end(), given.begin(), given.end());
  }
  void Cut(int64_t fromMs) override { cuts.push_back(fromMs); }
  void Sound(bool on) override { sound = on; }
};

HostEvent Pressed(HostCommand command, Press press = Press::Down) {
  return HostEvent::Of(command, press);
}

// A fresh interactive handheld in memory at host time 0, its game started and played a little.
class ContractTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(); }
  void Start() {
    session_ = std::make_unique<Session>();
    given_ = Given();
    SessionSetup setup;
    setup.module = &RimModuleHeader;
    setup.interactive = true;
    std::string error;
    ASSERT_TRUE(session_->Prepare(setup, &error)) << error;
    ASSERT_TRUE(session_->PowerOn(0, &error)) << error;
    At(200, {HostEvent::Of(device::InputKind::Click)});
    At(400, {HostEvent::Of(device::InputKind::Click)});
    At(3000, {HostEvent::Of(device::InputKind::RollDown)});
    At(4000, {});
  }

  // A round at host time `ms` with `events`.
  RoundAnswer At(int64_t ms, std::vector<HostEvent> events, bool releases = true,
                 bool held = false) {
    HostRound round;
    round.hostMs = ms;
    round.releases = releases;
    round.held = held;
    round.events = std::move(events);
    return session_->Round(std::move(round), given_);
  }

  std::unique_ptr<Session> session_;
  Given given_;
};

// Each row: rounds of commands (each `gapMs` after the last), then what the clock and the sound
// are. The window and the page tell releases; a terminal without them sends a held key's repeats.
struct Row {
  const char* what;
  bool releases;
  bool held;
  std::vector<std::pair<int64_t, std::vector<HostEvent>>> rounds;  // gap, events
  bool frameAdvancing;
  int32_t speed;
  bool rewinding;
  bool sound;
};

TEST_F(ContractTest, TheCommandTableAndTheSoundRuleAtEveryPressRepeatAndRelease) {
  using C = HostCommand;
  const std::vector<Row> rows = {
      {"real time sounds", true, false, {{10, {}}}, false, 4, false, true},
      {"frame advance stands the clock, silently",
       true,
       false,
       {{10, {Pressed(C::FrameAdvance)}}},
       true,
       4,
       false,
       false},
      {"a held frame-advance key's repeats leave it on",
       false,
       false,
       {{10, {Pressed(C::FrameAdvance)}}, {30, {Pressed(C::FrameAdvance, Press::Repeat)}}},
       true,
       4,
       false,
       false},
      {"pressed again, frame advance ends and the sound comes back",
       true,
       false,
       {{10, {Pressed(C::FrameAdvance)}}, {100, {Pressed(C::FrameAdvance)}}},
       false,
       4,
       false,
       true},
      {"a next-frame key's repeats step on in frame advance",
       false,
       false,
       {{10, {Pressed(C::NextFrame)}}, {30, {Pressed(C::NextFrame, Press::Repeat)}}},
       true,
       4,
       false,
       false},
      {"slow motion is silent; its key's repeats are not further steps",
       false,
       false,
       {{10, {Pressed(C::Slower)}}, {30, {Pressed(C::Slower, Press::Repeat)}}},
       false,
       2,
       false,
       false},
      {"slower three times is real time again",
       true,
       false,
       {{10, {Pressed(C::Slower)}}, {10, {Pressed(C::Slower)}}, {10, {Pressed(C::Slower)}}},
       false,
       4,
       false,
       true},
      {"fast forward lasts while held, silently",
       true,
       false,
       {{10, {Pressed(C::FastForward)}}, {2000, {Pressed(C::FastForward, Press::Repeat)}}},
       false,
       16,
       false,
       false},
      {"fast forward let go is real time and sound",
       true,
       false,
       {{10, {Pressed(C::FastForward)}}, {500, {Pressed(C::FastForward, Press::Up)}}},
       false,
       4,
       false,
       true},
      {"without releases a fast-forward key's repeats keep it on",
       false,
       false,
       {{10, {Pressed(C::FastForward)}},
        {600, {Pressed(C::FastForward, Press::Repeat)}},
        {40, {Pressed(C::FastForward, Press::Repeat)}}},
       false,
       16,
       false,
       false},
      {"without releases a press after a pause turns fast forward off",
       false,
       false,
       {{10, {Pressed(C::FastForward)}}, {1000, {Pressed(C::FastForward)}}},
       false,
       4,
       false,
       true},
      {"rewind lasts while held where releases are told",
       true,
       false,
       {{10, {Pressed(C::Rewind)}}, {3000, {}}},
       false,
       4,
       true,
       true},
      {"rewind let go ends",
       true,
       false,
       {{10, {Pressed(C::Rewind)}}, {600, {Pressed(C::Rewind, Press::Up)}}},
       false,
       4,
       false,
       true},
      {"without releases rewind goes on while its key repeats",
       false,
       false,
       {{10, {Pressed(C::Rewind)}},
        {500, {Pressed(C::Rewind, Press::Repeat)}},
        {150, {Pressed(C::Rewind, Press::Repeat)}},
        {150, {}}},
       false,
       4,
       true,
       true},
      {"without releases rewind ends when its repeats stop",
       false,
       false,
       {{10, {Pressed(C::Rewind)}}, {500, {Pressed(C::Rewind, Press::Repeat)}}, {250, {}}},
       false,
       4,
       false,
       true},
      {"a handheld the player cannot see takes no command and is silent",
       true,
       true,
       {{10, {Pressed(C::FrameAdvance), Pressed(C::FastForward), Pressed(C::Rewind)}}},
       false,
       4,
       false,
       false},
      {"the host's own commands are not the session's",
       true,
       false,
       {{10, {Pressed(C::Quit), Pressed(C::Controls), Pressed(C::VolumeUp)}}},
       false,
       4,
       false,
       true},
  };
  for (const Row& row : rows) {
    Start();  // a handheld of its own for each row
    int64_t ms = 4000;
    for (const auto& [gap, events] : row.rounds) At(ms += gap, events, row.releases, row.held);
    EXPECT_EQ(session_->FrameAdvancing(), row.frameAdvancing) << row.what;
    EXPECT_EQ(session_->Speed(), row.speed) << row.what;
    EXPECT_EQ(session_->Rewinding(), row.rewinding) << row.what;
    EXPECT_EQ(given_.sound, row.sound) << row.what;
  }
}

// A rewind's step waits for a quarter second of host time; without releases, so does its end.
// A fast-forward key without releases turns it on until pressed again.
TEST_F(ContractTest, TheRoundSaysWhenTheSessionNeedsTheNext) {
  RoundAnswer answer = At(4010, {Pressed(HostCommand::Rewind)}, false);
  EXPECT_TRUE(answer.rollsEnd);
  ASSERT_GE(answer.dueMs, 0);
  EXPECT_LE(answer.dueMs, 4010 + 650);
  answer = At(4500, {Pressed(HostCommand::Rewind, Press::Repeat)}, false);
  EXPECT_EQ(answer.dueMs, 4500 + 200) << "the let go of a key repeating";
  // Without releases fast forward is a switch, and its note says so.
  At(5000, {Pressed(HostCommand::FastForward)}, false);
  EXPECT_EQ(given_.note, "fast forward: 4x, on until the key again");
}

// A load and a rewind replace the handheld: the tones it was sounding are cut where play left
// them, and those of the restored instant go on.
TEST_F(ContractTest, TonesOfAStretchARestoreThrewAwayAreCut) {
  At(4010, {Pressed(HostCommand::SaveState)});
  EXPECT_EQ(given_.note, "saved in slot 1");
  auto sounding = [this](int64_t ms) {
    for (const device::Tone& t : given_.tones) {
      if (t.startMs <= ms && t.startMs + t.lengthMs > ms) return true;
    }
    return false;
  };
  int64_t ms = 4500;
  while (!sounding(session_->NowMs()) && ms < 60000) At(ms += 10, {});
  ASSERT_TRUE(sounding(session_->NowMs())) << "the game sounds";
  const size_t before = given_.tones.size();
  At(ms += 10, {Pressed(HostCommand::LoadState)});
  EXPECT_EQ(given_.note, "loaded slot 1");
  ASSERT_EQ(given_.cuts.size(), 1u) << "the host silences what it was given";
  EXPECT_EQ(given_.cuts[0], session_->NowMs());
  EXPECT_GE(given_.tones.size(), before);
  // A held rewind let go: the second restore.
  At(ms += 1000, {});
  At(ms += 10, {Pressed(HostCommand::Rewind)});
  At(ms += 600, {Pressed(HostCommand::Rewind, Press::Up)});
  EXPECT_EQ(given_.cuts.size(), 2u);
  // Each command's answer is the note again, even when it is the same.
  given_.note.clear();
  At(ms += 10, {Pressed(HostCommand::NextSlot, Press::Up)});
  EXPECT_EQ(given_.note, "") << "a release that does nothing is no answer";
  At(ms += 10, {Pressed(HostCommand::SaveState)});
  EXPECT_EQ(given_.note, "saved in slot 1");
}

// A script's inputs given at a tick the handheld had settled at (after a shot there) are a late
// batch: a handheld woken from the stored session replays it as the live one took it, after
// the tick had run, so it is the same handheld (Esc and a roll just after the game's tick, with
// its music playing).
TEST(ContractScript, ALateBatchWakesAsTheLiveHandheldTookIt) {
  const std::string dir = ::testing::TempDir() + "leapwick_contract_" + std::to_string(getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  Script script;
  std::string error;
  ASSERT_TRUE(
      ParseScript("set music on\nset sounds on\n20 click\n40 click\n100 down\n137 down\n"
                  "174 click\n190 shot before\n190 key esc\n190 down\n",
                  "late", &script, &error))
      << error;
  SessionSetup setup;
  setup.module = &RimModuleHeader;
  setup.presets = ScriptPresets(script);
  setup.sessionPath = dir + "/session.lws";
  Session live;
  ASSERT_TRUE(live.Prepare(setup, &error)) << error;
  ASSERT_TRUE(live.PowerOn(0, &error)) << error;
  Given played;
  ScriptPlayer::Hooks hooks;
  hooks.stepped = [&] { live.Deliver(played); };
  ScriptPlayer player(live, script, hooks);
  ASSERT_TRUE(player.PlayTo(300));
  const uint64_t hash = live.StateHash();
  ASSERT_TRUE(live.Finish(&error)) << error;

  Session woken;
  ASSERT_TRUE(woken.Prepare(setup, &error)) << error;
  ASSERT_TRUE(woken.PowerOn(0, &error)) << error;
  Given given;
  woken.Deliver(given);
  EXPECT_EQ(woken.StateHash(), hash) << "the woken handheld is the live one";
  EXPECT_EQ(given.picture.pixels, played.picture.pixels);
  ASSERT_TRUE(woken.Finish(&error)) << error;
  std::filesystem::remove_all(dir);
}

}  // namespace
