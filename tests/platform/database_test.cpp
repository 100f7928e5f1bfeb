// Record databases: round trips through the data directory, records without data, commits that
// are atomic, damaged files set aside, databases in memory, and the device's preset records.
#include "platform/database.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/crc32.h"
#include "platform/database_store.h"
#include "platform/device/device.h"
#include "platform/device/stored_records.h"
#include "platform/durable_file.h"
#include "platform/rim.h"

namespace {

namespace fs = std::filesystem;

// Goes into the sixth and eighth arguments of each WriteRecord call here, so no test depends on
// how other values behave.
const uint32_t kFlag = 0x80000001u;

// Gives a test a directory of its own. Declare it ahead of the Instance and the databases: locals
// are destroyed in reverse order, so the directory is removed only once they are gone.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X characters in place and returns that same buffer, so the pattern
    // has to be a writable string that outlives the call.
    std::string pattern = (fs::temp_directory_path() / "leapwick-db-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A device that is on, as a process-like instance: databases opened meanwhile belong to it.
class Instance {
 public:
  // The data directory must be in the config before the device exists, hence the static Config in
  // the initializer. The entry does nothing: the tests need a device that is on, not a running
  // program.
  explicit Instance(const std::string& dataDir) : device_(Config(dataDir)) {
    device_.PowerOnWithEntry([] {});
  }
  device::Device& Device() { return device_; }

 private:
  static device::DeviceConfig Config(const std::string& dataDir) {
    device::DeviceConfig config;
    config.dataDir = dataDir;
    return config;
  }
  device::Device device_;
};

// Copies a record's data without the four bytes that come before it. A record without data has
// length 0 and gives an empty vector, and so does an index with no record, so a failed lookup
// cannot match an expected byte.
std::vector<uint8_t> Data(const RecordSet& set, uint8_t index) {
  auto& s = const_cast<RecordSet&>(set);
  const uint8_t* record = s.GetRecord(index);
  const int32_t length = s.GetRecordLength(index);
  return std::vector<uint8_t>(record + 4, record + 4 + length);
}

// A file that cannot be opened also reads as an empty vector. Where an empty file is a possible
// expectation, check that the file exists as well.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

// Replaces the whole content, so a shorter file leaves no tail of a longer one behind.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Writes records 1 (one byte), 2 (without data) and 3 (200 bytes) and commits.
void WriteSample(RecordDatabase& db) {
  // DbFirstRec is -1 for a database without records, and a RecordSet may start from that.
  RecordSet set(&db, DbFirstRec(db.handle));
  const uint8_t music = 0;
  std::vector<uint8_t> scores(200);
  // The cast wraps at 256. As 7 is odd, the 200 bytes are all different, so data shifted by even
  // one byte would show.
  for (size_t i = 0; i < scores.size(); ++i) scores[i] = static_cast<uint8_t>(i * 7);
  // Index 255 asks for a record by id, not by position. An ASSERT that fails in this helper ends
  // only the helper; the calling test goes on.
  ASSERT_EQ(set.WriteRecord(255, 1, &music, 1, 0, kFlag, 0, kFlag), 0);
  ASSERT_EQ(set.WriteRecord(255, 2, nullptr, 0, 0, kFlag, 0, kFlag), 0);
  ASSERT_EQ(set.WriteRecord(255, 3, scores.data(), 200, 0, kFlag, 0, kFlag), 0);
  ASSERT_EQ(set.Commit(), 0);
}

// The inner scope destroys the first database and its device, so what the second instance finds
// can only have come from the file.
TEST(Database, CommittedRecordsComeBackInTheNextInstance) {
  TempDir dir;
  {
    Instance instance(dir.Path());
    RecordDatabase db("LeapwickOptions", 0, 0, 100, 100);
    EXPECT_EQ(DbFirstRec(db.handle), -1) << "a new database has no record";
    WriteSample(db);
    EXPECT_GE(DbFirstRec(db.handle), 0);
  }
  EXPECT_TRUE(fs::exists(dir.Path() + "/LeapwickOptions.db"));
  Instance instance(dir.Path());
  RecordDatabase db("LeapwickOptions", 0, 0, 100, 100);
  EXPECT_GE(DbFirstRec(db.handle), 0);
  RecordSet set(&db, DbFirstRec(db.handle));
  const uint8_t music = set.FindRecord(1);
  ASSERT_NE(music, 255);
  EXPECT_EQ(set.GetRecord(music)[0], 0);
  EXPECT_EQ(Data(set, music), std::vector<uint8_t>{0});
  const uint8_t empty = set.FindRecord(2);
  ASSERT_NE(empty, 255);
  // Byte 0 of a record tells the two kinds apart: 0 for one with data, 255 for one without. Record
  // 2 has to come back as present but empty, not as missing.
  EXPECT_EQ(set.GetRecord(empty)[0], 255) << "a record without data";
  EXPECT_EQ(set.GetRecordLength(empty), 0);
  const uint8_t scores = set.FindRecord(3);
  ASSERT_EQ(set.GetRecordLength(scores), 200);
  // The last data byte, behind the four leading ones: 199 * 7 = 1393, which is 113 modulo 256.
  EXPECT_EQ(set.GetRecord(scores)[4 + 199], static_cast<uint8_t>(199 * 7));
  EXPECT_EQ(set.FindRecord(4), 255);
}

TEST(Database, UncommittedChangesAreNotOnDisk) {
  TempDir dir;
  {
    Instance instance(dir.Path());
    RecordDatabase db("Settings", 0, 0, 100, 100);
    WriteSample(db);
    RecordSet set(&db, 0);
    const uint8_t one = 1;
    // A replacement, a deletion and an addition, with no Commit after them. Closing the database
    // and the device must not store them either.
    set.WriteRecord(set.FindRecord(1), 1, &one, 1, 0, kFlag, 0, kFlag);
    set.DeleteRecord(3);
    set.WriteRecord(255, 9, &one, 1, 0, kFlag, 0, kFlag);
    EXPECT_EQ(Data(set, set.FindRecord(1)), std::vector<uint8_t>{1}) << "seen in memory at once";
  }
  Instance instance(dir.Path());
  RecordDatabase db("Settings", 0, 0, 100, 100);
  RecordSet set(&db, 0);
  EXPECT_EQ(Data(set, set.FindRecord(1)), std::vector<uint8_t>{0});
  EXPECT_NE(set.FindRecord(3), 255);
  EXPECT_EQ(set.FindRecord(9), 255);
}

// An empty data directory is a valid setting, not an error: the Commit in WriteSample must still
// return 0, yet the next instance starts without records.
TEST(Database, WithoutDataDirectoryItLivesInMemory) {
  TempDir dir;
  {
    Instance instance("");
    RecordDatabase db("LeapwickOptions", 0, 0, 100, 100);
    WriteSample(db);  // the commit succeeds and keeps nothing
  }
  EXPECT_TRUE(fs::is_empty(dir.Path()));
  Instance instance("");
  RecordDatabase db("LeapwickOptions", 0, 0, 100, 100);
  EXPECT_EQ(DbFirstRec(db.handle), -1);
}

TEST(Database, RecordsByIdAndIndex) {
  Instance instance("");
  RecordDatabase db("Scratch", 0, 0, 100, 100);
  RecordSet set(&db, -1);
  const uint8_t a = 'a', b = 'b', c = 'c';
  ASSERT_EQ(set.WriteRecord(255, 5, &a, 1, 0, kFlag, 0, kFlag), 0);
  ASSERT_EQ(set.WriteRecord(255, 6, &b, 1, 0, kFlag, 0, kFlag), 0);
  // Index 255 with an id that exists replaces that record: ids stay unique.
  ASSERT_EQ(set.WriteRecord(255, 5, &c, 1, 0, kFlag, 0, kFlag), 0);
  // Replacing keeps the position: id 5 is still at index 0, with id 6 behind it at index 1.
  EXPECT_EQ(set.FindRecord(5), 0);
  EXPECT_EQ(Data(set, 0), std::vector<uint8_t>{'c'});
  // Writing at an index gives that record the id; another record with that id goes.
  ASSERT_EQ(set.WriteRecord(0, 6, &a, 1, 0, kFlag, 0, kFlag), 0);
  EXPECT_EQ(set.FindRecord(5), 255);
  EXPECT_EQ(set.FindRecord(6), 0);
  EXPECT_EQ(Data(set, 0), std::vector<uint8_t>{'a'});
  // A record's own data may be written back into the database.
  const uint8_t* stored = set.GetRecord(0);
  ASSERT_EQ(set.WriteRecord(255, 7, stored + 4, 1, 0, kFlag, 0, kFlag), 0);
  EXPECT_EQ(Data(set, set.FindRecord(7)), std::vector<uint8_t>{'a'});

  EXPECT_EQ(set.DeleteRecord(6), 0);
  // Deleting an id that is not there is reported, not ignored.
  EXPECT_EQ(set.DeleteRecord(6), -1);
  EXPECT_EQ(set.FindRecord(6), 255);
  EXPECT_EQ(set.GetRecord(200)[0], 255) << "no record at an index is a record without data";
  EXPECT_EQ(set.GetRecordLength(200), 0);
  // A negative length and a null pointer with a positive length are both refused and add nothing.
  // Null with length 0 is valid: it makes a record without data, as in WriteSample.
  EXPECT_EQ(set.WriteRecord(255, 8, &a, -1, 0, kFlag, 0, kFlag), -1);
  EXPECT_EQ(set.WriteRecord(255, 8, nullptr, 4, 0, kFlag, 0, kFlag), -1);
  EXPECT_EQ(set.FindRecord(8), 255);
  // Record 7 is the only one left: room for 254 more, as index 255 means "none".
  int32_t written = 0;
  // The bound of 400 ends the loop even if the database accepted records without limit.
  while (written < 400 && set.WriteRecord(255, 100 + written, &a, 1, 0, kFlag, 0, kFlag) == 0) {
    ++written;
  }
  EXPECT_EQ(written, 254);
  // Record 7 holds index 0, so the 254 new ones take 1 to 254, and the last id, 353, sits at the
  // highest usable index.
  EXPECT_EQ(set.FindRecord(100 + 253), 254);
}

TEST(Database, PresetRecordsAreThereAtStart) {
  TempDir dir;
  device::DeviceConfig config;
  config.dataDir = dir.Path();
  // Instance powers on in its constructor, which leaves no room for presets, so this test builds
  // its device by hand and adds them before power-on.
  device::Device d(config);
  d.PresetRecord("LeapwickOptions", 1, {1});
  d.PresetRecord("LeapwickOptions", 2, {0});
  // Shares id 1 with a preset of the first database but has other data, so presets mixed up
  // between databases would be noticed.
  d.PresetRecord("Other", 1, {7});
  d.PowerOnWithEntry([] {});
  RecordDatabase db("LeapwickOptions", 0, 0, 100, 100);
  RecordSet set(&db, DbFirstRec(db.handle));
  EXPECT_GE(DbFirstRec(db.handle), 0);
  EXPECT_EQ(Data(set, set.FindRecord(1)), std::vector<uint8_t>{1});
  EXPECT_EQ(Data(set, set.FindRecord(2)), std::vector<uint8_t>{0});
  EXPECT_EQ(set.FindRecord(3), 255);
}

TEST(Database, NamesCannotLeaveTheDataDirectory) {
  TempDir dir;
  {
    // The data directory does not exist yet, so it also has to be created on the way to the first
    // stored file.
    Instance instance(dir.Path() + "/data");
    RecordDatabase db("../../escape", 0, 0, 0, 0);
    WriteSample(db);
  }
  // Each dot and slash of "../../" became an underscore, six in all, which makes the name a plain
  // file name.
  EXPECT_TRUE(fs::exists(dir.Path() + "/data/______escape.db"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

// Opens the database over `bytes` and reports what happened.
struct Opened {
  bool empty;
  bool setAside;
  // Lines written to stderr, or -100 if there were some and none of them mentions damage.
  int warnings;
};

// Needs a device that is on with `dir` as its data directory, because the database is opened by
// name and finds the file through that device.
Opened OpenOver(const std::string& dir, const std::vector<uint8_t>& bytes) {
  const std::string path = dir + "/Damaged.db";
  // A copy left by the previous call would push the next one to another name, such as
  // ".damaged.1", and the check below would miss it.
  fs::remove(path + ".damaged");
  WriteFile(path, bytes);
  testing::internal::CaptureStderr();
  Opened result{};
  {
    RecordDatabase db("Damaged", 0, 0, 100, 100);
    result.empty = DbFirstRec(db.handle) == -1;
  }
  const std::string err = testing::internal::GetCapturedStderr();
  for (size_t at = err.find('\n'); at != std::string::npos; at = err.find('\n', at + 1)) {
    ++result.warnings;
  }
  // The existence check matters for a file truncated to 0 bytes: a missing copy would also read as
  // empty and seem equal.
  result.setAside =
      fs::exists(path + ".damaged") && !fs::exists(path) && ReadFile(path + ".damaged") == bytes;
  // Turns a warning about something else into a count that equals neither 0 nor 1, so both kinds
  // of caller fail.
  if (result.warnings != 0 && err.find("damaged") == std::string::npos) result.warnings = -100;
  return result;
}

TEST(Database, DamagedFilesAreSetAsideAndTheDatabaseStartsEmpty) {
  TempDir dir;
  Instance instance(dir.Path());
  std::vector<uint8_t> good;
  {
    RecordDatabase db("Damaged", 0, 0, 100, 100);
    WriteSample(db);
    good = ReadFile(dir.Path() + "/Damaged.db");
  }
  // The 200 data bytes of record 3 alone need this much. An unexpectedly empty file would make the
  // loops below run zero times and pass.
  ASSERT_GT(good.size(), 200u);
  // The control case: the same steps over undamaged bytes give records and no warning, so the
  // failures below come from the damage.
  const Opened intact = OpenOver(dir.Path(), good);
  EXPECT_FALSE(intact.empty);
  EXPECT_EQ(intact.warnings, 0);

  auto expectDamaged = [&](const std::vector<uint8_t>& bytes, const std::string& what) {
    const Opened o = OpenOver(dir.Path(), bytes);
    EXPECT_TRUE(o.empty && o.setAside && o.warnings == 1)
        << what << ": empty " << o.empty << ", set aside " << o.setAside << ", warnings "
        << o.warnings;
  };
  // Covers every cut, from an empty file to one that lacks only its last byte.
  for (size_t length = 0; length < good.size(); ++length) {
    expectDamaged(std::vector<uint8_t>(good.begin(), good.begin() + length),
                  "truncated to " + std::to_string(length));
  }
  for (size_t at = 0; at < good.size(); ++at) {
    std::vector<uint8_t> flipped = good;
    // Changes one bit, at each position in turn, so the head and the stored checksum are covered
    // as well as the records.
    flipped[at] ^= 0x10;
    expectDamaged(flipped, "byte " + std::to_string(at) + " flipped");
  }
  std::vector<uint8_t> magic = good;
  magic[0] = 'X';
  expectDamaged(magic, "wrong magic");
  std::vector<uint8_t> oversized = good;
  // All four bytes are 0xFF, so the length is far beyond the file's real size in either byte
  // order.
  oversized[12] = oversized[13] = oversized[14] = oversized[15] = 0xFF;
  expectDamaged(oversized, "oversized payload length");
  std::vector<uint8_t> longer = good;
  // Extra bytes count as damage too: the file must end exactly where its content does.
  longer.push_back(0);
  expectDamaged(longer, "a byte too many");
}

TEST(Database, EveryDamagedCopyIsKeptUnderANameOfItsOwn) {
  TempDir dir;
  Instance instance(dir.Path());
  const std::string path = dir.Path() + "/Damaged.db";
  const std::vector<std::string> asides = {path + ".damaged", path + ".damaged.1",
                                           path + ".damaged.2"};
  for (size_t i = 0; i < asides.size(); ++i) {
    // Writes "a", then "bb", then "ccc". As each differs in length and content, a copy overwritten
    // by a later one is caught when they are read back.
    WriteFile(path, std::vector<uint8_t>(i + 1, static_cast<uint8_t>('a' + i)));
    testing::internal::CaptureStderr();
    { RecordDatabase db("Damaged", 0, 0, 100, 100); }
    const std::string err = testing::internal::GetCapturedStderr();
    // The space at the end of the pattern keeps ".damaged" from matching a message that says
    // ".damaged.1".
    EXPECT_NE(err.find("set aside as " + asides[i] + " "), std::string::npos) << err;
  }
  for (size_t i = 0; i < asides.size(); ++i) {
    EXPECT_EQ(ReadFile(asides[i]), std::vector<uint8_t>(i + 1, static_cast<uint8_t>('a' + i)))
        << asides[i];
  }
  EXPECT_FALSE(fs::exists(path + ".damaged.3"));
}

TEST(Database, RecordsThatDecodeWrongAreRefusedEvenWithAGoodChecksum) {
  using database::Record;
  // First a valid record without data goes through Encode and Decode, to show that Decode accepts
  // what Encode makes.
  auto encoded = database::Encode({database::MakeRecord(1, nullptr, 0)});
  std::vector<Record> records;
  std::string why;
  ASSERT_TRUE(database::Decode(encoded, &records, &why));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_FALSE(records[0].HasData());
  // A record head claiming more data than the payload holds, resealed with its checksum.
  const uint8_t byte = 1;
  auto tricky = database::Encode({database::MakeRecord(1, &byte, 1)});
  tricky[20 + 5] = 0xFF;  // the record's length: 255 + the old 1
  tricky[20 + 6] = 0xFF;
  {
    // The checksum covers every byte but its own four.
    const uint32_t c = Crc32(tricky.data() + 20, tricky.size() - 20, Crc32(tricky.data(), 16));
    // Stored lowest byte first: 0x11223344 becomes 44 33 22 11.
    for (int k = 0; k < 4; ++k) tricky[16 + k] = static_cast<uint8_t>(c >> (8 * k));
  }
  EXPECT_FALSE(database::Decode(tricky, &records, &why));
  // The exact reason proves that the bounds check refused it and not the checksum.
  EXPECT_EQ(why, "a record runs past the end");
}

// Stands in for a kill: _exit runs no destructors, so nothing gets tidied up. The code 42 tells
// this end from the child's ordinary 0.
[[noreturn]] void DieBeforeRename() {
  _exit(42);
}

TEST(Database, AKillBetweenWritingAndRenamingKeepsTheOldDatabase) {
  TempDir dir;
  Instance instance(dir.Path());
  {
    RecordDatabase db("Atomic", 0, 0, 100, 100);
    WriteSample(db);
  }
  const std::vector<uint8_t> before = ReadFile(dir.Path() + "/Atomic.db");
  // The child works on its own copy of memory, so neither its record changes nor its interrupt
  // hook reach the parent, whose later commit runs through.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    RecordDatabase db("Atomic", 0, 0, 100, 100);
    RecordSet set(&db, 0);
    set.DeleteRecord(3);
    const uint8_t one = 1;
    set.WriteRecord(255, 1, &one, 1, 0, kFlag, 0, kFlag);
    durable::SetCommitInterruptForTests(&DieBeforeRename);
    set.Commit();
    // Reached only if the hook did not fire. Leaving by _exit also keeps the child from running
    // ~TempDir, which would delete the directory the parent still uses.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 42) << "the commit reached its interruption";
  EXPECT_EQ(ReadFile(dir.Path() + "/Atomic.db"), before);
  RecordDatabase db("Atomic", 0, 0, 100, 100);
  RecordSet set(&db, 0);
  EXPECT_NE(set.FindRecord(3), 255);
  EXPECT_EQ(Data(set, set.FindRecord(1)), std::vector<uint8_t>{0});
  // The next commit goes through over what the kill left behind.
  const uint8_t two = 2;
  // Id 1 exists, so index 255 replaces its data and the record read back below must hold 2.
  set.WriteRecord(255, 1, &two, 1, 0, kFlag, 0, kFlag);
  EXPECT_EQ(set.Commit(), 0);
  RecordDatabase again("Atomic", 0, 0, 100, 100);
  RecordSet reread(&again, 0);
  EXPECT_EQ(Data(reread, reread.FindRecord(1)), std::vector<uint8_t>{2});
}

TEST(Database, ACommitThatCannotWriteSaysSoAndKeepsTheOldFile) {
  TempDir dir;
  const std::string blocked = dir.Path() + "/file-not-dir";
  WriteFile(blocked, {1, 2, 3});
  Instance instance(blocked);  // the data directory is a plain file: nothing can be written
  RecordDatabase db("Settings", 0, 0, 100, 100);
  RecordSet set(&db, -1);
  const uint8_t one = 1;
  set.WriteRecord(255, 1, &one, 1, 0, kFlag, 0, kFlag);
  // Capturing starts after the database is open, because opening under such a path prints a
  // message of its own.
  testing::internal::CaptureStderr();
  EXPECT_EQ(set.Commit(), -1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Settings was not stored"), std::string::npos) << err;
  // The failed commit must not remove or replace the plain file that stands in its way.
  EXPECT_EQ(ReadFile(blocked), (std::vector<uint8_t>{1, 2, 3}));
}

// Global because the hook is a plain function without state. Reset it before installing the hook.
int gCommitsReachingTheFile = 0;
void CountCommit() {
  ++gCommitsReachingTheFile;
}

TEST(Database, ACommitGroupChangesTheFileOnceWithEverythingDoneInIt) {
  TempDir dir;
  Instance instance(dir.Path());
  RecordDatabase db("Grouped", 0, 0, 100, 100);
  WriteSample(db);
  const std::string path = dir.Path() + "/Grouped.db";
  const std::vector<uint8_t> before = ReadFile(path);
  RecordSet set(&db, 0);
  // WriteSample's own commit is already done, so the count covers only what the group stores.
  gCommitsReachingTheFile = 0;
  durable::SetCommitInterruptForTests(&CountCommit);
  // As a Save does it: deletions, a commit, writes, a commit; groups nest.
  set.BeginCommitGroup();
  // Depth is now two. Commits inside return 0 but only mark that something is to be stored; the
  // write happens when the outer group ends.
  set.BeginCommitGroup();
  set.DeleteRecord(1);
  set.DeleteRecord(2);
  EXPECT_EQ(set.Commit(), 0);
  EXPECT_EQ(ReadFile(path), before) << "a commit inside the group waits";
  const uint8_t one = 1;
  set.WriteRecord(255, 1, &one, 1, 0, kFlag, 0, kFlag);
  EXPECT_EQ(set.Commit(), 0);
  EXPECT_EQ(set.EndCommitGroup(), 0);
  EXPECT_EQ(ReadFile(path), before) << "the inner group's end is not the outer one's";
  EXPECT_EQ(set.EndCommitGroup(), 0);
  EXPECT_EQ(gCommitsReachingTheFile, 1);
  {
    RecordDatabase reread("Grouped", 0, 0, 100, 100);
    RecordSet again(&reread, 0);
    // Record 1 was deleted and written again within the group, 2 was only deleted, and 3 was not
    // touched. The file shows the final state of all three.
    EXPECT_EQ(Data(again, again.FindRecord(1)), std::vector<uint8_t>{1});
    EXPECT_EQ(again.FindRecord(2), 255);
    EXPECT_NE(again.FindRecord(3), 255);
  }
  // A group without a commit in it stores nothing.
  set.BeginCommitGroup();
  set.DeleteRecord(3);
  EXPECT_EQ(set.EndCommitGroup(), 0);
  EXPECT_EQ(gCommitsReachingTheFile, 1);
  // The hook is shared by the whole process, so leaving it in place would have later tests'
  // commits call it too.
  durable::SetCommitInterruptForTests(nullptr);
}

TEST(Database, AGroupThatCannotBeStoredSaysSoOnce) {
  TempDir dir;
  const std::string blocked = dir.Path() + "/file-not-dir";
  WriteFile(blocked, {1, 2, 3});
  Instance instance(blocked);
  // Opening and committing are captured apart, so that the message from opening does not add to
  // the single line expected from the group.
  testing::internal::CaptureStderr();
  RecordDatabase db("Settings", 0, 0, 100, 100);
  RecordSet set(&db, -1);
  const std::string opened = testing::internal::GetCapturedStderr();
  EXPECT_NE(opened.find("Not a directory"), std::string::npos) << "the real reason: " << opened;
  testing::internal::CaptureStderr();
  set.BeginCommitGroup();
  set.DeleteRecord(1);
  set.Commit();
  const uint8_t one = 1;
  set.WriteRecord(255, 1, &one, 1, 0, kFlag, 0, kFlag);
  set.Commit();
  // The results of the two commits inside are ignored on purpose here: the failure has to surface
  // at the end of the group, once, although two commits asked for storing.
  EXPECT_EQ(set.EndCommitGroup(), -1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("Settings was not stored"), std::string::npos) << err;
}

TEST(Database, ProcessesCommittingAtOnceLeaveOneWholeFileAndNoError) {
  TempDir dir;
  const std::string path = database::FilePath(dir.Path(), "Shared");
  std::vector<std::vector<uint8_t>> files;
  std::vector<pid_t> children;
  for (int p = 0; p < 4; ++p) {
    // The children write 3000, 4000, 5000 and 6000 bytes, each filled with its own number, so a
    // file mixed from two writers equals none of the expected ones.
    std::vector<uint8_t> data(3000 + 1000 * p, static_cast<uint8_t>(p));
    files.push_back(database::Encode(
        {database::MakeRecord(p, data.data(), static_cast<int32_t>(data.size()))}));
    const pid_t child = fork();
    if (child == 0) {
      const std::vector<database::Record> records = {
          database::MakeRecord(p, data.data(), static_cast<int32_t>(data.size()))};
      std::string why;
      // Many repetitions make the four processes overlap. They call Save directly, without a
      // device or a RecordDatabase.
      for (int i = 0; i < 200; ++i) {
        if (!database::Save(path, records, &why)) _exit(1);
      }
      _exit(0);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a commit failed";
  }
  const std::vector<uint8_t> stored = ReadFile(path);
  // Which process commits last is open, so any one of the four files will do, as long as it is
  // whole.
  EXPECT_NE(std::find(files.begin(), files.end(), stored), files.end());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), {}), 1) << "no temporary left";
}

TEST(StoredRecords, AFileThatIsNoRegularFileIsNoRecordAndIsLeftAlone) {
  TempDir dir;
  const std::string path = database::FilePath(dir.Path(), "LeapwickOptions");
  const uint8_t on = 1;
  const std::vector<uint8_t> good = database::Encode({database::MakeRecord(1, &on, 1)});
  struct Case {
    const char* name;
    // Puts the odd object at the path. It returns void because ASSERT macros can only be used in
    // functions that do.
    std::function<void()> make;
  };
  const Case cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", path); }},
      {"a directory", [&] { fs::create_directory(path); }},
      {"a file past the size cap",
       [&] {
         // A valid file grown to one byte past the cap.
         WriteFile(path, good);
         fs::resize_file(path, database::kMaxFileBytes + 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes whatever the previous case left, a directory as well as a link; for a link it
    // removes the link itself, not its target.
    fs::remove_all(path);
    c.make();
    // symlink_status does not follow links, so the link to /dev/zero is recorded as a link.
    const fs::file_status before = fs::symlink_status(path);
    std::vector<uint8_t> data;
    // Must return promptly as well as say no: a blocking open of a FIFO without a writer would
    // hang, and /dev/zero never ends.
    EXPECT_FALSE(device::ReadStoredRecord(dir.Path(), "LeapwickOptions", 1, &data));
    EXPECT_EQ(fs::symlink_status(path).type(), before.type());
  }
  fs::remove_all(path);
  WriteFile(path, good);
  // The relative target is resolved from the link's own directory, so it leads to the good file
  // just written.
  fs::create_symlink("LeapwickOptions.db", dir.Path() + "/Linked.db");
  std::vector<uint8_t> data;
  EXPECT_TRUE(device::ReadStoredRecord(dir.Path(), "Linked", 1, &data)) << "a link is followed";
  EXPECT_EQ(data, std::vector<uint8_t>{1});
}

}  // namespace
