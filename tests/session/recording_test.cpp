// Record and replay in the interactive hosts: a session recorded as the host's clock goes replays
// on the virtual clock with every input at the same tick, and a replay keeps the player out until
// it ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "host/session/session.h"
#include "host/session/session_options.h"
#include "platform/database.h"
#include "platform/device/stored_records.h"
#include "platform/rim.h"

namespace {

// A module's entry for tests: a timer message every tick, and a log line for every input saying
// how many ticks had passed when it came. The log is the same for the same input ticks only.
class TickLog {
 public:
  std::function<void()> Entry() {
    return [this] {
      RimSetTimer(1, 1, 1);
      int64_t ticks = 0;
      for (;;) {
        Message message;
        RimGetMessage(&message);
        if (message.device == kDeviceTimer) {
          ++ticks;
          continue;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(std::to_string(ticks) + " " + std::to_string(message.event) + " " +
                         std::to_string(message.subMessage));
      }
    };
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

device::InputEvent Input(device::InputKind kind, int32_t character = 0) {
  device::InputEvent event;
  event.kind = kind;
  event.character = character;
  return event;
}

std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "leapwick_session_" + std::to_string(getpid()) + "_" + name;
}

// The log of a virtual-clock run of `scriptText`.
std::vector<std::string> RunVirtual(const std::string& scriptText) {
  Script script;
  std::string error;
  EXPECT_TRUE(ParseScript(scriptText, "recording", &script, &error)) << error;
  TickLog log;
  device::Device dev(device::DeviceConfig{});
  dev.PowerOnWithEntry(log.Entry());
  for (const ScriptEvent& event : script.events) {
    dev.PostInputAtTick(event.tick, Script::ToInput(event));
  }
  dev.RunUntilTick(script.LastTick() + 5);
  dev.PowerOff();
  return log.Lines();
}

// An interactive session of the test's entry thread; the host's clock is the test's.
SessionSetup EntrySetup(TickLog* log) {
  SessionSetup setup;
  setup.entry = log->Entry();
  setup.dataDir = ::testing::TempDir();
  setup.interactive = true;
  return setup;
}

TEST(RecordingSession, RecordingReplaysAtTheSameTicks) {
  TickLog log;
  SessionSetup setup = EntrySetup(&log);
  setup.recordPath = TempPath("record.txt");
  Session session;
  std::string error;
  ASSERT_TRUE(session.Prepare(setup, &error)) << error;
  ASSERT_TRUE(session.PowerOn(1000, &error)) << error;
  const device::InputEvent inputs[] = {
      Input(device::InputKind::RollDown), Input(device::InputKind::Click),
      Input(device::InputKind::Key, 'p'), Input(device::InputKind::Key, 27)};
  int64_t now = 1000;
  for (const device::InputEvent& input : inputs) {
    now += 23;
    session.Advance(now);
    ASSERT_TRUE(session.Post(input));
  }
  ASSERT_TRUE(session.Post(Input(device::InputKind::RollUp)));  // two in one tick keep their order
  session.Advance(now + 50);
  ASSERT_EQ(log.Lines().size(), 5u);
  {
    // Written as it goes, so that a session that never ends cleanly still leaves it.
    std::ifstream early(setup.recordPath);
    EXPECT_EQ(
        std::string((std::istreambuf_iterator<char>(early)), std::istreambuf_iterator<char>()),
        session.RecordedText());
  }
  ASSERT_TRUE(session.Finish(&error)) << error;

  std::ifstream file(setup.recordPath);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("device large"), std::string::npos) << text;
  EXPECT_EQ(text, session.RecordedText());
  EXPECT_EQ(RunVirtual(text), log.Lines()) << text;
  std::remove(setup.recordPath.c_str());
}

// A recording that cannot be written on (a file size limit stands in for a full disk) says so
// once, with the reason, when it happens; the file keeps the whole lines written before.
TEST(RecordingSession, ARecordingThatFailsSaysSoAtOnceAndKeepsWhatItHolds) {
  TickLog log;
  SessionSetup setup = EntrySetup(&log);
  setup.recordPath = TempPath("limited.txt");
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(pipeFds[1], 2);
    const rlimit limit{200, 200};
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_IGN);
    Session session;
    std::string error;
    if (!session.Prepare(setup, &error) || !session.PowerOn(0, &error)) _exit(3);
    for (int i = 0; i < 60; ++i) {
      session.Advance(i * 10);
      session.Post(Input(i % 2 == 0 ? device::InputKind::RollDown : device::InputKind::RollUp));
    }
    const bool finished = session.Finish(&error);
    _exit(!finished && error.empty() ? 0 : 4);  // not said a second time
  }
  close(pipeFds[1]);
  std::string err;
  char buffer[512];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) err.append(buffer, size_t(n));
  close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find(setup.recordPath + ": cannot write: File too large"), std::string::npos)
      << err;

  std::ifstream file(setup.recordPath);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n') << "no line cut short";
  Script script;
  std::string error;
  EXPECT_TRUE(ParseScript(text, "recording", &script, &error)) << error << "\n" << text;
  EXPECT_GT(script.events.size(), 0u) << text;
  EXPECT_LT(script.events.size(), 60u) << text;
  std::remove(setup.recordPath.c_str());
}

TEST(RecordingSession, ReplayRunsFirstThenHandsOverToThePlayer) {
  const std::string replayPath = TempPath("replay.txt");
  {
    std::ofstream replay(replayPath);
    replay << "device small\nset music off\n3 down\n8 key space\n8 shot ignored\n12 click\n";
  }
  HostOptions options;
  options.dataDir = ::testing::TempDir();
  options.replay = replayPath;
  TickLog log;
  Script script;
  SessionSetup setup;
  std::string error;
  ASSERT_TRUE(InteractiveSetup(options, HostKind::Window, nullptr, &script, &setup, &error))
      << error;
  setup.entry = log.Entry();
  Session session;
  ASSERT_TRUE(session.Prepare(setup, &error)) << error;
  EXPECT_EQ(session.Type(), device::DeviceType::Small);
  EXPECT_EQ(session.DataDir(), options.dataDir);  // given explicitly: kept
  ASSERT_TRUE(session.PowerOn(0, &error)) << error;
  EXPECT_TRUE(session.Replaying());
  EXPECT_FALSE(session.Post(Input(device::InputKind::Click)));  // the player only watches
  int64_t now = 0;
  while (session.Replaying()) session.Advance(now += 10);
  EXPECT_TRUE(session.Post(Input(device::InputKind::Key, 'q')));
  session.Advance(now + 30);
  ASSERT_TRUE(session.Finish(&error)) << error;

  const std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "3 519 0");
  EXPECT_EQ(lines[1], "8 513 32");
  EXPECT_EQ(lines[2], "12 516 0");
  // The recording holds the replay and what the player did after it, and replays the same.
  const std::string text = session.RecordedText();
  EXPECT_NE(text.find("device small"), std::string::npos);
  EXPECT_NE(text.find("set music off"), std::string::npos);
  EXPECT_EQ(RunVirtual(text), lines) << text;
  std::remove(replayPath.c_str());
}

TEST(RecordingSession, BadReplayFileIsOneClearError) {
  const std::string replayPath = TempPath("bad.txt");
  {
    std::ofstream replay(replayPath);
    replay << "10 click\n5 jump\n";
  }
  HostOptions options;
  options.dataDir = ::testing::TempDir();
  options.replay = replayPath;
  Script script;
  SessionSetup setup;
  std::string error;
  EXPECT_FALSE(InteractiveSetup(options, HostKind::Terminal, nullptr, &script, &setup, &error));
  EXPECT_EQ(error.rfind(replayPath + ":2:", 0), 0u) << error;

  options.replay = TempPath("missing.txt");
  EXPECT_FALSE(InteractiveSetup(options, HostKind::Terminal, nullptr, &script, &setup, &error));
  EXPECT_NE(error.find("missing.txt"), std::string::npos) << error;

  // A replay with what only the headless host replays is refused before the game starts.
  {
    std::ofstream replay(replayPath);
    replay << "10 click\n20 save 1\n";
  }
  options.replay = replayPath;
  ASSERT_TRUE(InteractiveSetup(options, HostKind::Terminal, nullptr, &script, &setup, &error));
  Session refused;
  EXPECT_FALSE(refused.Prepare(setup, &error));
  EXPECT_EQ(error.rfind(replayPath + ":2: save, load and rewind", 0), 0u) << error;

  // A recording that could not be written is refused before the game starts.
  TickLog log;
  SessionSetup recording = EntrySetup(&log);
  recording.recordPath = ::testing::TempDir() + "no-such-directory/recording.txt";
  Session session;
  EXPECT_FALSE(session.Prepare(recording, &error));
  EXPECT_EQ(error.rfind(recording.recordPath + ": cannot write", 0), 0u) << error;
  std::remove(replayPath.c_str());
}

TEST(RecordingSession, RecordingStartsWithTheStoredSettings) {
  const std::string dir = TempPath("settings");
  std::remove((dir + "/LeapwickOptions.db").c_str());
  TickLog log;
  SessionSetup setup = EntrySetup(&log);
  setup.dataDir = dir;
  {
    // Nothing stored yet: no settings lines, so a replay starts from the first-run ones too.
    Session session;
    std::string error;
    ASSERT_TRUE(session.Prepare(setup, &error)) << error;
    EXPECT_EQ(session.RecordedText().find("set "), std::string::npos) << session.RecordedText();
  }
  {
    device::DeviceConfig config;
    config.dataDir = dir;
    device::Device dev(config);
    dev.PowerOnWithEntry([] {
      RecordDatabase database("LeapwickOptions", 0, 0, 0, 0);
      RecordSet records(&database, DbFirstRec(database.handle));
      const uint8_t off = 0;
      const uint8_t on = 1;
      records.WriteRecord(255, 1, &off, 1, 0, 0, 0, 0);
      records.WriteRecord(255, 2, &on, 1, 0, 0, 0, 0);
      records.Commit();
    });
    dev.RunUntilTick(1);
  }
  Session session;
  std::string error;
  ASSERT_TRUE(session.Prepare(setup, &error)) << error;
  EXPECT_NE(session.RecordedText().find("set music off\n"), std::string::npos)
      << session.RecordedText();
  EXPECT_NE(session.RecordedText().find("set sounds on\n"), std::string::npos);

  // A damaged file gives no settings and is left for the device to set aside.
  { std::ofstream(dir + "/LeapwickOptions.db", std::ios::binary) << "garbage"; }
  std::vector<uint8_t> data;
  EXPECT_FALSE(device::ReadStoredRecord(dir, "LeapwickOptions", 1, &data));
  std::ifstream kept(dir + "/LeapwickOptions.db");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()),
            "garbage");
  std::filesystem::remove_all(dir);
}

}  // namespace
