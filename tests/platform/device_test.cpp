// The device core: FIFO hand-over of the one CPU, the order of events at an instant, sleeps,
// timers, thread ending, power-off from every kind of blocking call, stepping, and two devices.
#include "platform/device/device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/device/device_impl.h"
#include "platform/module.h"
#include "platform/rim.h"
#include "tests/support/module_image.h"
#include "tests/support/stand_in_module.h"

namespace {

using device::Device;
using device::DeviceConfig;
using device::InputEvent;
using device::InputKind;

// Written only by the thread that holds the CPU; read by the test after the device settled.
std::vector<std::string> trace;

void Log(const std::string& what) {
  trace.push_back(std::to_string(device::CurrentDevice()->NowMs()) + " " + what);
}

std::string Describe(const Message& m) {
  return "msg " + std::to_string(m.device) + "/" + std::to_string(m.event) + "/" +
         std::to_string(m.subMessage);
}

// A multi-thread scenario: every kind of hand-over, a timer, and input at the same instant.
void Sleeper() {
  Log("sleeper starts");
  RimSleep(3);
  Log("sleeper woke");
  RimSpeakerBeep(440, 25, 50, 25);
  Log("sleeper beeped");
}

void Yielder() {
  for (int i = 0; i < 3; ++i) {
    Log("yielder " + std::to_string(i));
    RimTaskYield();
  }
}

void ScenarioEntry() {
  Log("entry starts");
  RimCreateThread(Sleeper, 1000);
  RimCreateThread(Yielder, 2000);
  RimSetTimer(1, 3, 1);
  Log("entry set timer");
  for (int i = 0; i < 4; ++i) {
    Message m;
    RimGetMessage(&m);
    Log(Describe(m));
  }
  RimKillTimer(1);
}

std::vector<std::string> RunScenario() {
  trace.clear();
  Device d(DeviceConfig{});
  d.PowerOnWithEntry(ScenarioEntry);
  d.PostInputAtTick(3, InputEvent{InputKind::Click, 0});
  d.PostInputAtTick(3, InputEvent{InputKind::Key, 'p'});
  d.RunUntilTick(20);
  d.PowerOff();
  return trace;
}

TEST(Scheduler, RunsAreIdenticalAndFollowTheHandOverRules) {
  const std::vector<std::string> first = RunScenario();
  const std::vector<std::string> expected = {
      "0 entry starts",
      "0 entry set timer",  // the creator keeps the CPU until it blocks
      "0 sleeper starts",   // then the threads in the order they became runnable
      "0 yielder 0",
      "0 yielder 1",  // a yield with nobody else ready keeps the CPU
      "0 yielder 2",
      // At 30 ms: the timer posts, the sleeper wakes, then the input is posted, all before any
      // thread runs, so the entry sees its whole queue in that order.
      "30 msg 4/1/1",
      "30 msg 2/516/0",
      "30 msg 2/513/112",
      "30 sleeper woke",
      "55 sleeper beeped",  // the beep held its caller for the tone's 25 ms
      "60 msg 4/1/1",
  };
  EXPECT_EQ(first, expected);
  EXPECT_EQ(RunScenario(), first);
}

// Several threads competing with yields, sleeps and beeps give the same interleaving every time.
int nextWorker = 0;

void Worker() {
  const int me = nextWorker++;
  for (int i = 0; i < 20; ++i) {
    Log(std::string(1, 'w').append(std::to_string(me)).append(" ").append(std::to_string(i)));
    switch ((me + i) % 3) {
      case 0:
        RimTaskYield();
        break;
      case 1:
        RimSleep(1 + (i % 2));
        break;
      default:
        RimSpeakerBeep(1000 + me, 15, 50, 25);
        break;
    }
  }
}

TEST(Scheduler, ManyThreadsInterleaveTheSameWayEveryRun) {
  std::vector<std::string> runs[2];
  for (auto& run : runs) {
    trace.clear();
    nextWorker = 0;
    Device d(DeviceConfig{});
    d.PowerOnWithEntry([] {
      for (int i = 0; i < 5; ++i) RimCreateThread(Worker, 1000);
    });
    d.RunUntilTick(100);
    run = trace;
  }
  EXPECT_EQ(runs[0].size(), 100u);
  EXPECT_EQ(runs[0], runs[1]);
}

// Hand-overs to threads that end at once: a thread makes a new thread and blocks; the new one
// runs, ends and is reaped with its stack, and the giver is resumed later. Nothing may touch the
// ended thread or its stack then (ASan watches that).
int handOvers = 0;

TEST(Scheduler, HandingOverToThreadsThatEndAtOnceIsSafe) {
  handOvers = 0;
  Device d(DeviceConfig{});
  d.PowerOnWithEntry([] {
    for (;;) {
      RimCreateThread([] { ++handOvers; }, 1000);
      Message m;
      RimGetMessage(&m);  // hands over to the new thread
      RimCreateThread([] { ++handOvers; }, 1000);
      RimTaskYield();  // the same through the ready queue
      RimCreateThread([] { ++handOvers; }, 1000);
      RimSleep(1);  // and to one that ends while the giver sleeps
    }
  });
  // Each RunUntilTick ends with the clock reaping the thread that just ended.
  constexpr int kRounds = 300;
  for (int tick = 1; tick <= 2 * kRounds; ++tick) {
    if (tick % 2 == 1) d.PostInputAtTick(tick, InputEvent{InputKind::Click, 0});
    d.RunUntilTick(tick);
  }
  d.PowerOff();
  EXPECT_EQ(handOvers, 3 * kRounds + 1);
}

TEST(Clock, SleepsWakeAtTheirTickAndTheClockStopsAtTheLimit) {
  trace.clear();
  Device d(DeviceConfig{});
  d.PowerOnWithEntry([] {
    RimSleep(7);
    Log("woke");
    RimSleep(0);  // no time passes
    Log("after zero sleep");
    RimSleep(100);
    Log("late");
  });
  EXPECT_EQ(d.NextEventMs(), 70);
  d.RunUntilTick(50);
  EXPECT_EQ(d.NowMs(), 500);
  EXPECT_EQ(d.NextEventMs(), 1070);
  EXPECT_EQ(trace, (std::vector<std::string>{"70 woke", "70 after zero sleep"}));
  d.RunUntilTick(107);
  EXPECT_EQ(trace.back(), "1070 late");
  EXPECT_EQ(d.NextEventMs(), -1);
}

TEST(Timers, ARepeatingTimerDoesNotPileUpWhileItsMessageWaits) {
  trace.clear();
  Device d(DeviceConfig{});
  d.PowerOnWithEntry([] {
    RimSetTimer(1, 1, 1);
    RimSetTimer(2, 4, 0);             // one shot
    RimSpeakerBeep(100, 95, 50, 25);  // busy past nine periods of timer 1
    for (int i = 0; i < 4; ++i) {
      Message m;
      RimGetMessage(&m);
      Log(Describe(m));
    }
    RimKillTimer(1);
    RimSleep(5);
    Log("slept");  // nothing from timer 1 after it was killed, not even a queued message
    RimSetTimer(1, 1, 1);
    RimSleep(3);
    RimKillTimer(1);
    Message m;
    RimGetMessage(&m);
    Log(Describe(m));
  });
  d.PostInputAtTick(100, InputEvent{InputKind::RollDown, 0});
  d.RunUntilTick(120);
  EXPECT_EQ(trace, (std::vector<std::string>{
                       "95 msg 4/1/1",  // one message for the ten expiries while it was busy
                       "95 msg 4/1/2",
                       "100 msg 4/1/1",  // then one per period again
                       "110 msg 4/1/1",
                       "160 slept",
                       "1000 msg 2/519/0",
                   }));
}

struct Marker {
  std::string name;
  ~Marker() { trace.push_back("destroyed " + name); }
};

void Nested() {
  Marker inner{"inner"};
  RimTerminateThread();
}

TEST(Threads, TerminateUnwindsTheCallerOnlyAndRunsItsDestructors) {
  trace.clear();
  Device d(DeviceConfig{});
  d.PowerOnWithEntry([] {
    RimCreateThread(
        [] {
          Marker outer{"outer"};
          Nested();
          trace.push_back("not reached");
        },
        1000);
    RimCreateThread([] { throw std::runtime_error("thrown on purpose"); }, 1000);
    RimSleep(1);
    Log("entry goes on");
  });
  d.RunUntilTick(5);
  EXPECT_EQ(trace,
            (std::vector<std::string>{"destroyed inner", "destroyed outer", "10 entry goes on"}));
}

int blockers = 0;  // threads of the power-off test that reached their blocking call

void BlockInGetMessage() {
  Marker m{"queue waiter"};
  ++blockers;
  Message message;
  for (;;) RimGetMessage(&message);
}
void BlockInSleep() {
  Marker m{"sleeper"};
  ++blockers;
  RimSleep(1000000);
}
void BlockInBeep() {
  Marker m{"beeper"};
  ++blockers;
  RimSpeakerBeep(440, 1000000, 50, 25);
}
void BlockInDestructor() {
  // A destructor that calls services while its thread unwinds must not throw again.
  struct Stubborn {
    ~Stubborn() {
      RimSleep(10);
      Message message;
      RimGetMessage(&message);
      trace.push_back("stubborn done");
    }
  } stubborn;
  ++blockers;
  RimSleep(1000000);
}

TEST(PowerOff, UnwindsEveryBlockedThreadAndEndsIt) {
  {
    trace.clear();
    Device d(DeviceConfig{});
    blockers = 0;
    d.PowerOnWithEntry([] {
      RimCreateThread(BlockInGetMessage, 1000);
      RimCreateThread(BlockInSleep, 1000);
      RimCreateThread(BlockInBeep, 1000);
      RimCreateThread(BlockInDestructor, 1000);
      RimSetTimer(1, 1000, 1);
      Marker m{"entry"};
      Message message;
      RimGetMessage(&message);
    });
    d.RunUntilTick(3);
    EXPECT_EQ(blockers, 4);
    d.PowerOff();
    EXPECT_FALSE(d.IsOn());
    EXPECT_EQ(trace,
              (std::vector<std::string>{"destroyed entry", "destroyed queue waiter",
                                        "destroyed sleeper", "destroyed beeper", "stubborn done"}));
    d.PowerOff();  // a second time does nothing
  }
}

// Two handhelds stepped in turn on one OS thread: each one's services reach it alone, so each
// sees exactly what it sees on its own, whatever the other does meanwhile.
struct Solo {
  std::vector<std::string> trace;
  std::vector<device::Tone> tones;
  uint64_t displayChanges = 0;
};

void Busy() {
  // The scenario's threads, plus drawing: each device draws on its own display.
  ScenarioEntry();
  for (int i = 0; i < 5; ++i) {
    LcdClearDisplay();
    RimSleep(2);
  }
}

TEST(Device, TwoSteppedInTurnDoNotDisturbEachOther) {
  trace.clear();
  Solo alone;
  {
    Device d(DeviceConfig{});
    d.PowerOnWithEntry(Busy);
    d.PostInputAtTick(3, InputEvent{InputKind::Click, 0});
    d.PostInputAtTick(3, InputEvent{InputKind::Key, 'p'});
    d.RunUntilTick(40);
    alone = {trace, d.TonesSince(0), d.DisplayChanges()};
  }
  trace.clear();
  Device a(DeviceConfig{});
  Device b(DeviceConfig{});
  ASSERT_TRUE(a.PowerOnWithEntry(Busy));
  ASSERT_TRUE(b.PowerOnWithEntry([] {
    // The second sleeps and beeps at other instants, and takes input of its own.
    for (int i = 0; i < 7; ++i) {
      RimSpeakerBeep(200 + i, 7, 50, 25);
      LcdClearDisplay();
      Message m;
      if (i == 1) RimGetMessage(&m);
    }
  }));
  a.PostInputAtTick(3, InputEvent{InputKind::Click, 0});
  a.PostInputAtTick(3, InputEvent{InputKind::Key, 'p'});
  b.PostInputAtTick(2, InputEvent{InputKind::Click, 0});
  for (int tick = 1; tick <= 40; ++tick) {
    b.RunUntilTick(tick);
    a.RunUntilTick(tick);
  }
  EXPECT_EQ(trace, alone.trace);  // only the first logs
  const std::vector<device::Tone> aTones = a.TonesSince(0);
  ASSERT_EQ(aTones.size(), alone.tones.size());
  for (size_t i = 0; i < aTones.size(); ++i) {
    EXPECT_EQ(aTones[i].startMs, alone.tones[i].startMs);
    EXPECT_EQ(aTones[i].frequency, alone.tones[i].frequency);
  }
  EXPECT_EQ(a.DisplayChanges(), alone.displayChanges);
  const std::vector<device::Tone> bTones = b.TonesSince(0);
  ASSERT_EQ(bTones.size(), 7u);
  EXPECT_EQ(bTones[2].startMs, 20);  // once its click at 20 ms came
  EXPECT_EQ(bTones[6].startMs, 48);
  EXPECT_EQ(b.DisplayChanges(), 7u);
}

// Each thread has a word of its own, 0 when it starts, however the threads interleave.
TEST(Threads, EachHasAWordOfItsOwn) {
  static std::vector<uint32_t> seen;
  seen.clear();
  Device d(DeviceConfig{});
  d.PowerOnWithEntry([] {
    for (uint32_t n = 1; n <= 3; ++n) {
      static uint32_t next;
      next = n;
      RimCreateThread(
          [] {
            const uint32_t mine = next * 100;
            seen.push_back(*RimThreadWord());
            *RimThreadWord() = mine;
            RimSleep(1);  // the others write theirs meanwhile
            seen.push_back(*RimThreadWord());
          },
          1000);
      RimTaskYield();
    }
  });
  d.RunUntilTick(5);
  EXPECT_EQ(seen, (std::vector<uint32_t>{0, 0, 0, 100, 200, 300}));
}

// A thread that runs past its stack says so in one line, and nothing else is overwritten.
int Deeper(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  return depth > 0 ? Deeper(depth - 1) + frame[0] : frame[0];
}

TEST(ThreadsDeathTest, AnOverflowIsOneClearLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Device d(DeviceConfig{});
        d.PowerOnWithEntry([] { Deeper(1 << 20); });
      },
      "leapwick: a device thread overflowed its stack");
}

TEST(Device, ReportsItsTypeAndDisplayWidth) {
  for (auto type : {device::DeviceType::Small, device::DeviceType::Large}) {
    DeviceConfig config;
    config.type = type;
    Device d(config);
    d.PowerOnWithEntry([] {});
    DeviceInfo info;
    info.deviceType = 99;
    RimGetDeviceInfo(&info);
    LcdConfig lcd;
    LcdGetConfig(&lcd);
    uint8_t raw[8];
    std::memcpy(raw, &lcd, sizeof raw);
    const uint16_t width = static_cast<uint16_t>(raw[4] | raw[5] << 8);
    EXPECT_EQ(info.deviceType, type == device::DeviceType::Small ? 1 : 3);
    EXPECT_EQ(width, type == device::DeviceType::Small ? 132 : 160);
    EXPECT_EQ(d.ReadDisplay().pixels.size(), type == device::DeviceType::Small ? 1188u : 3200u);
  }
}

// A host steps the device to the time now and sleeps until the next event is due: the device
// says when that is, and input posted meanwhile is due at its own tick.
TEST(Clock, TheNextEventTellsTheHostWhenToStepAgain) {
  trace.clear();
  Device d(DeviceConfig{});
  d.PowerOnWithEntry([] {
    RimSleep(5);
    Log("slept");
    Message m;
    RimGetMessage(&m);
    Log(Describe(m));
    RimSetTimer(1, 4, 0);
    RimGetMessage(&m);
    Log(Describe(m));
  });
  EXPECT_EQ(d.NextEventMs(), 50);
  d.RunUntilTick(3);  // stepped early: nothing is due yet
  EXPECT_TRUE(trace.empty());
  EXPECT_EQ(d.NowMs(), 30);
  d.RunUntilTick(5);
  EXPECT_EQ(trace, std::vector<std::string>{"50 slept"});
  EXPECT_EQ(d.NextEventMs(), -1) << "blocked for input: sleep until there is some";
  d.PostInputAtTick(7, InputEvent{InputKind::Click, 0});
  EXPECT_EQ(d.NextEventMs(), 70);
  d.RunUntilTick(7);
  EXPECT_EQ(d.NextEventMs(), 110) << "the one-shot timer it set at 70 ms";
  d.PostInputAtTick(2, InputEvent{InputKind::RollDown, 0});  // late: lands at the instant now
  EXPECT_EQ(d.NextEventMs(), 70);
  d.RunUntilTick(20);
  EXPECT_EQ(trace, (std::vector<std::string>{"50 slept", "70 msg 2/516/0", "70 msg 2/519/0"}));
  EXPECT_EQ(d.NextEventMs(), -1) << "its timer ended with it";
}

}  // namespace

namespace {

bool moduleRan = false;
void ModuleEntry() {
  moduleRan = true;
}

// A module image as a linker would lay it out: the header, then the data it points at.
struct ModuleImage {
  RimHeader header;
  char name[9];
  int32_t stackSize;
};
ModuleImage image;

void BuildImage() {
  std::memcpy(image.name, "Leapwick", 9);
  image.stackSize = 24048;
  FillModuleHeader(&image.header, &ModuleEntry, image.name, &image.stackSize);
}

TEST(PowerOn, RunsTheEntryTheModuleHeaderNamesAndRefusesABadHeader) {
  BuildImage();
  struct Case {
    const char* name;
    void (*spoil)();
    bool loads;
  };
  const Case cases[] = {
      {"good", [] {}, true},
      {"no signature", [] { image.header.signature = 0; }, false},
      {"no RIM mark", [] { image.header.rim[1] = 'X'; }, false},
      {"other version", [] { image.header.version[1] = 9; }, false},
      {"no entry", [] { image.header.entry = 0; }, false},
  };
  for (const Case& c : cases) {
    BuildImage();
    c.spoil();
    moduleRan = false;
    Device d(DeviceConfig{});
    std::string error;
    EXPECT_EQ(d.PowerOn(&image.header, &error), c.loads) << c.name;
    EXPECT_EQ(moduleRan, c.loads) << c.name;
    EXPECT_EQ(error.empty(), c.loads) << c.name << ": " << error;
    EXPECT_EQ(d.IsOn(), c.loads) << c.name;
  }
  Device d(DeviceConfig{});
  std::string error;
  EXPECT_FALSE(d.PowerOn(nullptr, &error));
  EXPECT_FALSE(error.empty());
}

TEST(Device, CountsPicturesAndLogsTones) {
  Device d(DeviceConfig{});
  d.PowerOnWithEntry([] {
    LcdClearDisplay();
    RimSpeakerBeep(523, 50, 50, 25);
    RimSpeakerBeep(0, 0, 50, 25);  // no tone at all
    RimSpeakerBeep(659, 25, 50, 25);
  });
  d.RunUntilTick(10);
  EXPECT_EQ(d.DisplayChanges(), 1u);
  const auto tones = d.TonesSince(0);
  ASSERT_EQ(tones.size(), 2u);
  EXPECT_EQ(tones[0].startMs, 0);
  EXPECT_EQ(tones[0].frequency, 523);
  EXPECT_EQ(tones[1].startMs, 50) << "a beep blocks its caller for the tone's length";
  EXPECT_EQ(d.TonesSince(1).size(), 1u);
  EXPECT_TRUE(d.TonesSince(5).empty());
}

}  // namespace

namespace {

TEST(DbFirstRec, AsksTheInstalledRecordStoreAndFindsNothingWithoutOne) {
  const device::FirstRecordFunction previous = device::GetFirstRecordFunction();
  device::SetFirstRecordFunction(nullptr);
  EXPECT_LT(DbFirstRec(3), 0);
  device::SetFirstRecordFunction([](int16_t handle) { return static_cast<int16_t>(handle * 10); });
  EXPECT_EQ(DbFirstRec(3), 30);
  device::SetFirstRecordFunction(previous);
}

}  // namespace
