// The session file's format: what is written reads back the same, and nothing damaged is taken.
#include "host/session/session_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/session/slot_file.h"
#include "platform/crc32.h"
#include "platform/durable_file.h"

namespace {

namespace fs = std::filesystem;

SessionLog Sample() {
  SessionLog log;
  log.type = device::DeviceType::Small;
  log.startOnHome = true;
  log.startTick = 40;
  log.databases = {{"LeapwickOptions", {1, 2, 3, 250}}, {"Other", {}}};
  device::InputEvent key;
  key.kind = device::InputKind::Key;
  key.character = 27;
  device::InputEvent down;
  down.kind = device::InputKind::RollDown;
  log.inputs = {{50, down, false}, {50, key, true}, {1'000'000, key, false}};
  log.tick = 1'000'200;
  // The small display's 65 rows take 9 bytes a column.
  log.picture.width = 3;
  log.picture.height = 65;
  log.picture.pixels = std::vector<uint8_t>(27, 0x5A);
  return log;
}

// The bytes with their checksum made right again, as a writer of that shape would have made it.
std::vector<uint8_t> Resealed(std::vector<uint8_t> bytes) {
  bytes.resize(bytes.size() - 4);
  const uint32_t crc = Crc32(bytes.data(), bytes.size());
  for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(crc >> (8 * k)));
  return bytes;
}

// The file with `tail` added before its checksum (and, from version 3 on, the end of its
// sections).
std::vector<uint8_t> WithTail(std::vector<uint8_t> bytes, const std::vector<uint8_t>& tail) {
  bytes.insert(bytes.end() - (bytes[4] >= 3 ? 5 : 4), tail.begin(), tail.end());
  return Resealed(bytes);
}

// A file of version 1 or 2, as they were written: no end of the sections.
std::vector<uint8_t> AsVersion(std::vector<uint8_t> bytes, uint8_t version) {
  bytes.erase(bytes.end() - 5);
  bytes[4] = version;
  return Resealed(bytes);
}

// The file with a section (its tag and length each under 128) added at its end.
std::vector<uint8_t> WithSection(const std::vector<uint8_t>& bytes, uint8_t tag,
                                 const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> section = {tag, static_cast<uint8_t>(payload.size())};
  section.insert(section.end(), payload.begin(), payload.end());
  return WithTail(bytes, section);
}

TEST(SessionLog, WhatIsWrittenReadsBackTheSame) {
  const SessionLog log = Sample();
  SessionLog back;
  std::string why;
  ASSERT_TRUE(DecodeSession(EncodeSession(log), &back, &why)) << why;
  EXPECT_EQ(back, log);
  ASSERT_TRUE(DecodeSession(EncodeSession(SessionLog{}), &back, &why)) << why;
  EXPECT_EQ(back, SessionLog{});
  SessionLog identified = Sample();
  identified.identity = "leapwick 1.0.0, game 0123456789abcdef, platform 1";
  ASSERT_TRUE(DecodeSession(EncodeSession(identified), &back, &why)) << why;
  EXPECT_EQ(back, identified);
}

// What earlier and later versions wrote: version 1 (no sections) is read as it was; a section
// this version does not know is passed over; a later version is refused as such, not as damage.
TEST(SessionLog, EarlierFilesAreReadAndLaterSectionsSkipped) {
  SessionLog withoutPicture = Sample();
  withoutPicture.picture = {};
  const std::vector<uint8_t> versionOne = AsVersion(EncodeSession(withoutPicture), 1);
  const std::vector<uint8_t> versionTwo = AsVersion(EncodeSession(Sample()), 2);
  const std::vector<uint8_t> current = EncodeSession(Sample());
  std::vector<uint8_t> later = current;
  later[4] = 4;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool decoded;
    SessionLog log;
    SessionDecodeNotes notes;
    const char* why;
  };
  SessionLog identified = Sample();
  identified.identity = "lw 1";
  const Case cases[] = {
      {"version 1", versionOne, true, withoutPicture, {1, false, 0}, ""},
      {"version 2", versionTwo, true, Sample(), {2, false, 0}, ""},
      {"an unknown section in version 2",
       WithSection(versionTwo, 9, {1, 2, 3}),
       true,
       Sample(),
       {2, false, 1},
       ""},
      {"an empty unknown section", WithSection(current, 8, {}), true, Sample(), {3, false, 1}, ""},
      {"an identity",
       WithSection(current, 2, {'l', 'w', ' ', '1'}),
       true,
       identified,
       {3, false, 0},
       ""},
      {"an identity of no text",
       WithSection(current, 2, {'l', 10, 'w'}),
       false,
       {},
       {3, false, 0},
       "a bad identity"},
      {"a section out of order",
       WithSection(current, 1, {}),
       false,
       {},
       {3, false, 0},
       "a bad section"},
      {"a section in version 1",
       WithSection(versionOne, 2, {}),
       false,
       {},
       {1, false, 0},
       "a bad end"},
      {"a section that runs past the end",
       WithTail(versionTwo, {5, 2, 7}),
       false,
       {},
       {2, false, 0},
       "a bad section"},
      {"a picture of the wrong size",
       WithSection(EncodeSession(withoutPicture), 1, {2, 8, 0xFF}),
       false,
       {},
       {3, false, 0},
       "a bad picture"},
      {"a later version", Resealed(later), false, {}, {4, true, 0}, "written by a newer Leapwick"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionLog back;
    SessionDecodeNotes notes;
    std::string why;
    EXPECT_EQ(DecodeSession(c.bytes, &back, &why, &notes), c.decoded) << why;
    EXPECT_EQ(notes.version, c.notes.version);
    EXPECT_EQ(notes.newer, c.notes.newer);
    EXPECT_EQ(notes.skippedSections, c.notes.skippedSections);
    if (c.decoded) {
      EXPECT_EQ(back, c.log);
      // Written again, only what this version knows remains, and it reads back the same.
      SessionLog again;
      ASSERT_TRUE(DecodeSession(EncodeSession(back), &again, &why)) << why;
      EXPECT_EQ(again, c.log);
    } else {
      EXPECT_EQ(why, c.why);
    }
  }
}

// A list of inputs longer than the file could hold is refused before memory is taken for it.
TEST(SessionLog, ACountLargerThanTheFileIsRefused) {
  SessionLog log;
  device::InputEvent click;
  log.inputs = {{1, click, false}, {2, click, false}};
  log.tick = 2;
  std::vector<uint8_t> bytes = EncodeSession(log);
  // magic, version, type, flags, start, databases: the count of inputs is the tenth byte.
  ASSERT_EQ(bytes[9], 2);
  // Each input takes at least two bytes: this many do not fit in what is left.
  bytes[9] = static_cast<uint8_t>((bytes.size() - 10) / 2 + 1);
  SessionLog back;
  std::string why;
  EXPECT_FALSE(DecodeSession(Resealed(bytes), &back, &why));
  EXPECT_EQ(why, "a bad list of inputs");
  std::vector<uint8_t> huge = EncodeSession(log);
  huge.erase(huge.begin() + 9);
  const uint8_t count[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x0F};  // 4 G inputs
  huge.insert(huge.begin() + 9, std::begin(count), std::end(count));
  EXPECT_FALSE(DecodeSession(Resealed(huge), &back, &why));
  EXPECT_EQ(why, "a bad list of inputs");
}

class SessionFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "leapwick_session_file_XXXXXX").string();
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }
  void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  std::vector<uint8_t> Bytes(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string At(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

// Reading a file: a newer one and an unreadable one are left exactly as they are, a damaged or a
// far too large one is set aside, and none of them is taken for a session.
TEST_F(SessionFile, NewerUnreadableAndDamagedFilesAreToldApart) {
  std::vector<uint8_t> later = EncodeSession(Sample());
  later[4] = 7;
  later = Resealed(later);
  std::vector<uint8_t> damaged = EncodeSession(Sample());
  damaged[12] ^= 1;
  Put("newer.lws", later);
  Put("damaged.lws", damaged);
  ASSERT_EQ(::mkfifo(At("fifo.lws").c_str(), 0644), 0);
  { std::ofstream(dir_ / "huge.lws", std::ios::binary) << "LWSN"; }
  fs::resize_file(dir_ / "huge.lws", kMaxSessionBytes + 1);  // sparse: nothing is on the disk
  struct Case {
    const char* name;
    SessionRead read;
    std::string why;
    bool left;
  };
  const Case cases[] = {
      {"newer.lws", SessionRead::Newer, "written by a newer Leapwick (version 7)", true},
      {"fifo.lws", SessionRead::Unreadable, "not a regular file", true},
      {"damaged.lws", SessionRead::SetAside,
       "its checksum does not match; set aside as " + At("damaged.lws.damaged"), false},
      {"huge.lws", SessionRead::SetAside,
       "larger than 4 GiB, more than any session; set aside as " + At("huge.lws.damaged"), false},
      {"missing.lws", SessionRead::Missing, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionLog log;
    std::string why;
    EXPECT_EQ(ReadSessionFile(At(c.name), &log, &why), c.read);
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(fs::exists(fs::symlink_status(At(c.name))), c.left);
    EXPECT_EQ(log, SessionLog{});
  }
  EXPECT_EQ(Bytes("newer.lws"), later);
  EXPECT_EQ(Bytes("damaged.lws.damaged"), damaged);
}

void KillThisProcess() {
  ::kill(::getpid(), SIGKILL);
}

// A writer killed between writing its temporary and renaming it leaves the old session whole;
// its temporary goes at the next read once the writer has been gone a minute.
TEST_F(SessionFile, AKilledWritersTemporaryGoesAndTheOldSessionStays) {
  const std::string path = At("session.lws");
  std::string error;
  ASSERT_TRUE(WriteSessionFile(path, SessionLog{}, &error)) << error;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    durable::SetCommitInterruptForTests(KillThisProcess);
    WriteSessionFile(path, Sample(), &error);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    if (entry.path() != path) left.push_back(entry.path());
  }
  ASSERT_EQ(left.size(), 1u) << "the killed writer's temporary";
  const time_t minutesAgo = ::time(nullptr) - 120;
  const struct timespec times[2] = {{minutesAgo, 0}, {minutesAgo, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, left[0].c_str(), times, 0), 0);
  SessionLog log = Sample();
  ASSERT_EQ(ReadSessionFile(path, &log, &error), SessionRead::Read) << error;
  EXPECT_EQ(log, SessionLog{});
  EXPECT_FALSE(fs::exists(left[0]));
}

size_t gKillAt = 0;
void KillAtTheByte(size_t written) {
  if (written == gKillAt) ::kill(::getpid(), SIGKILL);
}

// Records appended to a session: each read back as the log grew, a file cut anywhere in a record
// (a kill in an append) read as it was at the record before, and the next append writing over
// the cut bytes. Killed writers append a byte at a time and die after each byte in turn.
TEST_F(SessionFile, AppendedRecordsReadBackAndACutOneIsAsNeverWritten) {
  const std::string path = At("session.lws");
  SessionLog log = Sample();
  std::vector<uint8_t> bytes = EncodeSession(log);
  std::string error;
  ASSERT_TRUE(durable::WriteFile(path, bytes, &error)) << error;
  uint32_t crc = Crc32(bytes.data(), bytes.size());
  device::InputEvent click;
  click.kind = device::InputKind::Click;
  device::InputEvent key;
  key.kind = device::InputKind::Key;
  key.character = 'q';
  struct Step {
    std::vector<SessionInput> inputs;
    int64_t tick;
    bool picture;
  };
  const Step steps[] = {{{{1'000'300, click, false}, {1'000'300, key, true}}, 1'000'400, true},
                        {{}, 1'000'500, false},
                        {{{1'000'900, key, false}}, 1'000'900, true}};
  std::vector<SessionLog> after;  // the log as each record leaves it
  std::vector<uint64_t> ends;     // where each record ends
  ends.push_back(bytes.size());
  after.push_back(log);
  durable::Appender appender;
  ASSERT_TRUE(appender.Open(path, bytes.size(), &error)) << error;
  std::vector<uint8_t> lastRecord;
  uint32_t crcBeforeLast = 0;
  for (const Step& step : steps) {
    const size_t fromByte = log.inputs.ByteCount();
    const size_t fromCount = log.inputs.size();
    for (const SessionInput& input : step.inputs) log.inputs.push_back(input);
    log.tick = step.tick;
    if (step.picture) {
      for (uint8_t& b : log.picture.pixels) b = static_cast<uint8_t>(b * 7 + log.tick);
    }
    crcBeforeLast = crc;
    lastRecord = EncodeSessionRecord(log.inputs, fromByte, fromCount, log.tick,
                                     step.picture ? &log.picture : nullptr, &crc);
    ASSERT_TRUE(appender.Append(lastRecord, &error)) << error;
    ASSERT_TRUE(appender.Current());
    ends.push_back(appender.Length());
    after.push_back(log);
  }
  appender.Close();
  const std::vector<uint8_t> whole = Bytes("session.lws");
  ASSERT_EQ(whole.size(), ends.back());
  EXPECT_EQ(crc, Crc32(whole.data(), whole.size()));

  // Cut at every byte of the records.
  for (size_t length = ends.front(); length <= whole.size(); ++length) {
    SCOPED_TRACE(length);
    Put("cut.lws", {whole.begin(), whole.begin() + std::ptrdiff_t(length)});
    size_t record = 0;
    while (record + 1 < ends.size() && ends[record + 1] <= length) ++record;
    SessionLog back;
    SessionDecodeNotes notes;
    ASSERT_EQ(ReadSessionFile(At("cut.lws"), &back, &error, &notes), SessionRead::Read) << error;
    EXPECT_EQ(back, after[record]);
    EXPECT_EQ(notes.length, ends[record]);
    EXPECT_EQ(notes.cut, length - ends[record]);
    EXPECT_EQ(notes.tailBytes, ends[record] - ends.front());
  }

  // Writers killed at each byte of the last record, and the append made again after each.
  for (gKillAt = 1; gKillAt < lastRecord.size(); ++gKillAt) {
    SCOPED_TRACE(gKillAt);
    Put("session.lws", {whole.begin(), whole.end() - std::ptrdiff_t(lastRecord.size())});
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      durable::Appender killed;
      durable::SetAppendInterruptForTests(KillAtTheByte);
      if (killed.Open(path, ends[ends.size() - 2], &error)) killed.Append(lastRecord, &error);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(Bytes("session.lws").size(), ends[ends.size() - 2] + gKillAt);
    SessionLog back;
    SessionDecodeNotes notes;
    ASSERT_EQ(ReadSessionFile(path, &back, &error, &notes), SessionRead::Read) << error;
    EXPECT_EQ(back, after[after.size() - 2]);
    ASSERT_TRUE(appender.Open(path, notes.length, &error)) << error;
    EXPECT_EQ(notes.crc, crcBeforeLast);
    ASSERT_TRUE(appender.Append(lastRecord, &error)) << error;
    appender.Close();
    EXPECT_EQ(Bytes("session.lws"), whole);
  }
}

// A record that is whole but damaged, or not the file's, ends what is read there; the file
// before it holds. A base that is damaged is damage.
TEST_F(SessionFile, ARecordIsTakenOnlyWhole) {
  SessionLog log = Sample();
  const std::vector<uint8_t> base = EncodeSession(log);
  uint32_t crc = Crc32(base.data(), base.size());
  device::InputEvent click;
  log.inputs.push_back({1'000'300, click, false});
  const size_t fromByte = Sample().inputs.ByteCount();
  std::vector<uint8_t> record =
      EncodeSessionRecord(log.inputs, fromByte, 3, 1'000'300, nullptr, &crc);
  std::vector<uint8_t> flipped = base;
  flipped.insert(flipped.end(), record.begin(), record.end());
  flipped[base.size() + 2] ^= 4;
  std::vector<uint8_t> foreign = base;
  uint32_t otherCrc = 0;
  const std::vector<uint8_t> other =
      EncodeSessionRecord(log.inputs, fromByte, 3, 1'000'300, nullptr, &otherCrc);
  foreign.insert(foreign.end(), other.begin(), other.end());
  for (const auto& bytes : {flipped, foreign}) {
    SessionLog back;
    SessionDecodeNotes notes;
    std::string why;
    ASSERT_TRUE(DecodeSession(bytes, &back, &why, &notes)) << why;
    EXPECT_EQ(back, Sample());
    EXPECT_EQ(notes.length, base.size());
    EXPECT_EQ(notes.cut, record.size());
  }
  std::vector<uint8_t> damagedBase = base;
  damagedBase.insert(damagedBase.end(), record.begin(), record.end());
  damagedBase[12] ^= 1;
  SessionLog back;
  std::string why;
  EXPECT_FALSE(DecodeSession(damagedBase, &back, &why));
  EXPECT_EQ(why, "its checksum does not match");
}

// A log read from a file leaves its inputs there: memory stays small however many there are
// (a crafted file of a million inputs here), and the inputs read back the same from the file,
// in order and by index, cut, and written whole again over the very file they are read from.
TEST_F(SessionFile, ALongLogIsReadFromItsFileNotHeldInMemory) {
  SessionLog log;
  device::InputEvent roll;
  roll.kind = device::InputKind::RollDown;
  device::InputEvent key;
  key.kind = device::InputKind::Key;
  key.character = 'k';
  constexpr int64_t kInputs = 1'000'000;
  for (int64_t i = 0; i < kInputs; ++i)
    log.inputs.push_back({i / 3, i % 5 == 0 ? key : roll, false});
  log.tick = kInputs;
  const std::string path = At("long.lws");
  std::string error;
  ASSERT_TRUE(WriteSessionFile(path, log, &error)) << error;
  SessionLog back;
  ASSERT_EQ(ReadSessionFile(path, &back, &error), SessionRead::Read) << error;
  EXPECT_LT(back.inputs.MemoryBytes(), log.inputs.ByteCount() / 100);
  EXPECT_EQ(back.inputs.ByteCount(), log.inputs.ByteCount());
  EXPECT_EQ(back, log);
  for (const size_t index : {size_t(0), size_t(1), size_t(8191), size_t(8192), size_t(500'001),
                             size_t(kInputs - 1), size_t(3), size_t(3)}) {
    EXPECT_EQ(back.inputs[index], log.inputs[index]) << index;
  }
  // Written whole where it was read from (as a keep after a load does), then cut.
  back.inputs.push_back({kInputs, key, true});
  back.tick = kInputs + 5;
  ASSERT_TRUE(WriteSessionFile(path, back, &error)) << error;
  SessionLog again;
  ASSERT_EQ(ReadSessionFile(path, &again, &error), SessionRead::Read) << error;
  EXPECT_EQ(again, back);
  again.inputs.CutAfter(kInputs / 6);
  back.inputs.CutAfter(kInputs / 6);
  EXPECT_EQ(again.inputs.size(), size_t(kInputs / 6 * 3 + 3));
  EXPECT_EQ(again.inputs, back.inputs);
  EXPECT_EQ(again.inputs.back(), back.inputs.back());
  again.inputs.push_back({kInputs, roll, false});
  back.inputs.push_back({kInputs, roll, false});
  EXPECT_EQ(again.inputs, back.inputs);
}

// A cut keeps exactly the inputs at or before its tick, wherever it falls beside the marks the
// list searches from; a sealed copy stays as the list was while the list is cut and grows, in
// memory and when the list was read from its file.
TEST_F(SessionFile, ACutKeepsWhatItShouldAndASealedCopyStaysAsItWas) {
  device::InputEvent roll;
  roll.kind = device::InputKind::RollDown;
  device::InputEvent key;
  key.kind = device::InputKind::Key;
  key.character = 'k';
  std::vector<SessionInput> plain;
  SessionLog log;
  for (int64_t i = 0; i < 30'000; ++i) {
    // A tick every 4,096 inputs: the marks (every 8,192) fall where a tick begins.
    const SessionInput input{i / 4'096 * 10, i % 7 == 0 ? key : roll, i % 11 == 0};
    plain.push_back(input);
    log.inputs.push_back(input);
  }
  log.tick = plain.back().tick;
  auto expect = [&](const InputList& list, int64_t tick, const std::string& what) {
    size_t kept = 0;
    while (kept < plain.size() && plain[kept].tick <= tick) ++kept;
    ASSERT_EQ(list.size(), kept) << what;
    if (kept > 0) {
      EXPECT_EQ(list.back(), plain[kept - 1]) << what;
    }
    size_t i = 0;
    for (const SessionInput& input : list) EXPECT_EQ(input, plain[i++]) << what << " at " << i;
  };
  const std::string path = At("cuts.lws");
  std::string error;
  ASSERT_TRUE(WriteSessionFile(path, log, &error)) << error;
  SessionLog read;
  ASSERT_EQ(ReadSessionFile(path, &read, &error), SessionRead::Read) << error;
  for (const int64_t tick : {-1, 0, 9, 10, 19, 20, 30, 40, 65, 70, 100'000}) {
    for (const bool fromFile : {false, true}) {
      InputList list = fromFile ? read.inputs : log.inputs;
      list.CutAfter(tick);
      expect(list, tick, "cut at " + std::to_string(tick) + (fromFile ? " (file)" : ""));
    }
  }
  for (const bool fromFile : {false, true}) {
    InputList list = fromFile ? read.inputs : log.inputs;
    list.push_back({log.tick + 1, key, false});
    const InputList sealed = list.Sealed();
    InputList copy = sealed;
    list.CutAfter(30);
    for (int i = 0; i < 5'000; ++i) list.push_back({100 + i, roll, true});
    // Sealed again after more came: a run of its own, or joined to the last small one.
    const InputList later = list.Sealed();
    list.CutAfter(20);
    list.push_back({25, key, false});
    EXPECT_EQ(later.size(), size_t(16'384 + 5'000));
    plain.push_back({log.tick + 1, key, false});
    expect(sealed, log.tick + 1, fromFile ? "sealed (file)" : "sealed");
    plain.pop_back();
    EXPECT_TRUE(copy == sealed);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(sealed.ForEachPiece(0, [&](const uint8_t* data, size_t size) {
      bytes.insert(bytes.end(), data, data + size);
    }));
    EXPECT_EQ(bytes.size(), sealed.ByteCount());
    EXPECT_EQ(list.size(), size_t(12'288 + 1));
  }
}

// A slot where a FIFO or a device stands is not saved, says so, and never blocks; the slot file
// is left as it was.
TEST_F(SessionFile, ASlotThatIsNoRegularFileIsNotSaved) {
  // The sample is the small display's: its slots are slot-small-N.lws.
  ASSERT_EQ(::mkfifo(At("slot-small-1.lws").c_str(), 0644), 0);
  // A reader of its own, so that a writer that opened the FIFO would report success here
  // instead of blocking the test.
  const int reader = ::open(At("slot-small-1.lws").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  fs::create_symlink("/dev/null", At("slot-small-2.lws"));
  fs::create_symlink("/dev/zero", At("slot-small-3.lws"));
  const char* const kinds[] = {"a FIFO", "a character device", "a character device"};
  for (int slot = 1; slot <= 3; ++slot) {
    SCOPED_TRACE(slot);
    const std::string name = std::to_string(slot);
    std::string message;
    EXPECT_FALSE(SaveSlotFile(dir_.string(), name, Sample(), &message));
    EXPECT_EQ(message, "slot " + name + " not saved: cannot write " +
                           At("slot-small-" + name + ".lws") + ": " + kinds[slot - 1] +
                           " is there, not a file");
    SessionLog log;
    EXPECT_FALSE(ReadSlotFile(dir_.string(), name, device::DeviceType::Small, &log, &message));
    EXPECT_EQ(message, "slot " + name + ": not a regular file");
  }
  char byte = 0;
  EXPECT_LE(::read(reader, &byte, 1), 0) << "nothing was written into the FIFO";
  ::close(reader);
  EXPECT_TRUE(fs::is_fifo(At("slot-small-1.lws")));
  EXPECT_EQ(fs::read_symlink(At("slot-small-2.lws")), "/dev/null");
}

TEST(SessionLog, EveryCutAndEveryFlippedBitIsRefused) {
  const std::vector<uint8_t> bytes = EncodeSession(Sample());
  SessionLog back;
  std::string why;
  for (size_t length = 0; length < bytes.size(); ++length) {
    EXPECT_FALSE(
        DecodeSession({bytes.begin(), bytes.begin() + std::ptrdiff_t(length)}, &back, &why))
        << "cut to " << length;
  }
  for (size_t at = 0; at < bytes.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      std::vector<uint8_t> flipped = bytes;
      flipped[at] ^= uint8_t(1 << bit);
      EXPECT_FALSE(DecodeSession(flipped, &back, &why)) << "byte " << at << " bit " << bit;
    }
  }
}

}  // namespace
