// The session's clock under the player's hand, with the game: frame advance and slow motion leave
// the same log as play in real time, a frame-advanced recording replays headless to the same
// shot, fast forward runs four times as fast, and the inputs are kept for the input display.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/script/script.h"
#include "host/session/session.h"
#include "platform/module.h"

namespace {

device::InputEvent Input(device::InputKind kind, int32_t character = 0) {
  device::InputEvent event;
  event.kind = kind;
  event.character = character;
  return event;
}

// A fresh handheld in memory, recorded, powered on at host time 0.
void Start(Session* session, bool interactive = true) {
  SessionSetup setup;
  setup.module = &RimModuleHeader;
  setup.interactive = interactive;
  std::string error;
  ASSERT_TRUE(session->Prepare(setup, &error)) << error;
  ASSERT_TRUE(session->PowerOn(0, &error)) << error;
}

// The inputs a run gives, each before the session tick it is given at: the title's two clicks,
// a game, rolls and leaps.
struct Press {
  int64_t tick;  // the session's tick when it is pressed
  device::InputKind kind;
};
const std::vector<Press> kPresses = {
    {20, device::InputKind::Click},     {40, device::InputKind::Click},
    {200, device::InputKind::RollDown}, {200, device::InputKind::RollDown},
    {230, device::InputKind::Click},    {300, device::InputKind::RollDown},
    {410, device::InputKind::Click},    {500, device::InputKind::RollUp}};
constexpr int64_t kEndTick = 600;

// The recording of kPresses played in real time: the clock brought to each press's tick first.
std::string PlayedInRealTime() {
  Session session;
  Start(&session);
  for (const Press& press : kPresses) {
    session.Advance(press.tick * device::kTickMs);
    session.Post(Input(press.kind));
  }
  session.Advance(kEndTick * device::kTickMs);
  return session.RecordedText();
}

// The picture a headless run of `recording` shows at session tick `tick`, as the headless host
// plays a script.
device::DisplayImage ReplayedAt(const std::string& recording, int64_t tick) {
  Script script;
  std::string error;
  EXPECT_TRUE(ParseScript(recording, "recording", &script, &error)) << error;
  SessionSetup setup;
  setup.module = &RimModuleHeader;
  setup.presets = ScriptPresets(script);
  Session session;
  EXPECT_TRUE(session.Prepare(setup, &error)) << error;
  EXPECT_TRUE(session.PowerOn(0, &error)) << error;
  for (const ScriptEvent& event : script.events) {
    if (Script::IsInput(event.kind)) session.PostAt(event.tick, Script::ToInput(event));
  }
  session.RunToTick(tick);
  return session.Picture();
}

TEST(ClockControl, FrameAdvanceLeavesTheLogOfRealTimeAndReplaysToTheSameShot) {
  // One handheld is on at a time: the real-time run first, the replay once this one is off.
  const std::string realTime = PlayedInRealTime();
  auto session = std::make_unique<Session>();
  Start(session.get());
  session->Advance(50);
  session->SetFrameAdvance(true);
  EXPECT_TRUE(session->Standing());
  EXPECT_FALSE(session->RealTime()) << "the hosts keep the sound off";
  EXPECT_EQ(session->Note(), "frame advance: the clock stands, a step is a game tick");
  // Host time passes, the handheld stands.
  const int64_t stood = session->Device().NowTick();
  session->Advance(5000);
  EXPECT_EQ(session->Device().NowTick(), stood);

  // The first step goes to the next game tick's boundary; then each press is given where its
  // tick is reached, and the picture shown is the one at the step's end.
  session->StepFrame();
  EXPECT_EQ(session->NowTick(), Session::kFrameTicks);
  size_t next = 0;
  for (int64_t at = session->NowTick(); at < kEndTick; at = session->NowTick()) {
    ASSERT_EQ(at % Session::kFrameTicks, 0) << "steps of a game tick from a game tick";
    while (next < kPresses.size() && kPresses[next].tick == at)
      ASSERT_TRUE(session->Post(Input(kPresses[next++].kind)));
    session->StepFrame();
    ASSERT_EQ(session->NowTick(), at + Session::kFrameTicks);
    ASSERT_EQ(session->Picture(), session->Device().ReadDisplay());
  }
  EXPECT_EQ(session->Note(), "frame advance: 6.00 s");
  EXPECT_EQ(session->RecordedText(), realTime);

  int64_t tick = 0;
  const device::DisplayImage shot = session->ShotPicture(&tick);
  session->RecordShot(tick, "end");
  EXPECT_EQ(tick, kEndTick);
  session->SetFrameAdvance(false);
  EXPECT_EQ(session->Note(), "the clock runs again");
  session->Advance(5500);
  EXPECT_EQ(session->NowTick(), kEndTick + 50) << "from where it stood, at real time again";

  const std::string recording = session->RecordedText();
  session.reset();
  EXPECT_EQ(ReplayedAt(recording, tick), shot);
  // A picture that shows the game, not the title still.
  EXPECT_NE(ReplayedAt(recording, 30), shot);
}

TEST(ClockControl, AStepsNoteGivesTheHandheldsTimeNotTheSessions) {
  Session session;
  Start(&session);
  session.Advance(3000);
  ASSERT_TRUE(session.Save("a"));
  session.Advance(6000);
  // The handheld's clock goes back to 3 s; the session's, never going back, is at 6 s.
  ASSERT_TRUE(session.Load("a"));
  session.StepFrame();
  EXPECT_EQ(session.NowTick(), 610);
  EXPECT_EQ(session.Note(), "frame advance: 3.10 s");
}

TEST(ClockControl, SlowMotionAndFastForwardScaleTheClockAndKeepTheLog) {
  const struct {
    int32_t slower;  // CycleSlower presses
    bool fast;
    int32_t speed;
    const char* note;
  } cases[] = {
      {0, false, 4, nullptr},
      {1, false, 2, "speed: 1/2 of real time"},
      {2, false, 1, "speed: 1/4 of real time"},
      {3, false, 4, "speed: real time"},
      {1, true, 16, "fast forward: 4x while held"},
  };
  std::string realTime;
  {
    Session real;
    Start(&real);
    for (const Press& press : kPresses) {
      if (press.tick < 100) continue;
      real.Advance(press.tick * device::kTickMs);
      real.Post(Input(press.kind));
    }
    realTime = real.RecordedText();
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    Session session;
    Start(&session);
    session.Advance(1000);
    for (int32_t i = 0; i < c.slower; ++i) session.CycleSlower();
    session.SetFastForward(c.fast);
    EXPECT_EQ(session.Speed(), c.speed);
    EXPECT_EQ(session.RealTime(), c.speed == Session::kRealSpeed);
    if (c.note != nullptr) {
      EXPECT_EQ(session.Note(), c.note);
    }
    // Host time runs `speed` quarters as fast on the handheld; the presses land at the ticks
    // the handheld's clock has reached, as in real time.
    for (const Press& press : kPresses) {
      if (press.tick < 100) continue;
      const int64_t hostMs =
          1000 + (press.tick * device::kTickMs - 1000) * Session::kRealSpeed / c.speed;
      session.Advance(hostMs);
      ASSERT_EQ(session.NowTick(), press.tick);
      session.Post(Input(press.kind));
    }
    EXPECT_EQ(session.RecordedText(), realTime);
    // Let go of fast forward: the chosen speed again, from where the clock is.
    session.SetFastForward(false);
    EXPECT_EQ(session.Speed(), c.fast ? 2 : c.speed);
  }
}

TEST(ClockControl, TheNextEventIsDueAtTheHostTimeTheSpeedGivesIt) {
  // At a quarter of the speed the host waits four times as long for the handheld's next event
  // (the world screen's end), and the handheld is there when it comes.
  int64_t due[2] = {0, 0};
  int64_t reached[2] = {0, 0};
  for (int32_t speed : {Session::kRealSpeed, 1}) {
    const bool slow = speed == 1;
    Session session;
    Start(&session);
    session.Advance(200);
    session.Post(Input(device::InputKind::Click));
    session.Advance(400);
    session.Post(Input(device::InputKind::Click));
    session.Advance(1005);
    session.SetSpeed(speed);
    due[slow] = session.Advance(1005) - 1005;
    session.Advance(1005 + due[slow]);
    reached[slow] = session.NowMs();
  }
  ASSERT_GT(due[0], 0);
  EXPECT_EQ(due[1], due[0] * 4);
  EXPECT_EQ(reached[1], reached[0]);
}

TEST(ClockControl, InputsAreKeptWithTheSessionTimeTheyReachTheHandheld) {
  Session session;
  Start(&session);
  session.Advance(95);
  ASSERT_TRUE(session.Post(Input(device::InputKind::Click)));
  session.PostAt(30, Input(device::InputKind::Key, 'p'));
  ASSERT_EQ(session.RecentInputs().size(), 2u);
  EXPECT_EQ(session.RecentInputs()[0].ms, 100) << "the next tick after 90 ms";
  EXPECT_EQ(session.RecentInputs()[1].ms, 300);
  EXPECT_EQ(session.RecentInputs()[1].event.character, 'p');
  // Only what the display can still show is kept.
  session.Advance(5000);
  session.Post(Input(device::InputKind::RollUp));
  ASSERT_EQ(session.RecentInputs().size(), 1u);
  EXPECT_EQ(session.RecentInputs()[0].event.kind, device::InputKind::RollUp);
}

}  // namespace
