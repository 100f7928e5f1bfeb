// The database file: magic, version, record count, payload length and a CRC-32 of the whole
// file, then the records; read and written through the stored files' reader and writer.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <system_error>

#include "platform/crc32.h"
#include "platform/database_store.h"
#include "platform/durable_file.h"

namespace database {

namespace {

// The header takes 20 bytes: magic at 0, version at 4, a field that must be zero at 6, record
// count at 8, payload length at 12 and checksum at 16. Encode and Decode both work by these
// offsets, and Decode refuses any version but this one.
constexpr char kMagic[4] = {'L', 'W', 'D', 'B'};
constexpr uint16_t kVersion = 1;
constexpr size_t kHeaderBytes = 20;
constexpr size_t kCrcAt = 16;
constexpr size_t kRecordHeadBytes = 7;  // id, flag, length

// CRC-32 of a whole file but its checksum field, so that no byte can change unnoticed.
// The file is at least its header long.
uint32_t FileCrc(const std::vector<uint8_t>& file) {
  // The second call carries on from the first result, so together they cover bytes 0 to 15 and 20
  // to the end. Encode can therefore compute the sum while the field still holds zeros, and Decode
  // while it is filled in.
  const uint32_t head = Crc32(file.data(), kCrcAt);
  return Crc32(file.data() + kCrcAt + 4, file.size() - kCrcAt - 4, head);
}

// Low byte first, whatever the processor's own byte order: 0x012C is written as 2C 01. Bits above
// the lowest 16 are dropped.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
uint32_t Get16(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8;
}
// The bytes are widened to unsigned before they are shifted, so a high top byte never meets a sign
// bit. Decode casts the result to int32_t afterwards, which brings negative ids back.
uint32_t Get32(const uint8_t* p) {
  return Get16(p) | Get16(p + 2) << 16;
}

void (*gWarningSink)(const std::string& text) = nullptr;

// A sink gets the bare text; the prefix and the newline are added only for standard error.
void Warn(const std::string& text) {
  if (gWarningSink != nullptr) {
    gWarningSink(text);
    return;
  }
  std::fprintf(stderr, "leapwick: %s\n", text.c_str());
}

}  // namespace

Record MakeRecord(int32_t id, const uint8_t* data, int32_t length) {
  Record record;
  record.id = id;
  // Null data or a length of zero or less gives the four-byte head alone, marked kNoData. A record
  // with data thus has at least one data byte, a rule Decode also holds files to.
  if (data == nullptr || length <= 0) {
    record.stored = {kNoData, 0, 0, 0};
    return record;
  }
  record.stored.reserve(static_cast<size_t>(length) + 4);
  // The length goes into bytes 2 and 3, low byte first: 300 becomes 0x2C, 0x01. Two bytes hold at
  // most 65535, so the caller must stay within kMaxRecordBytes for the head to agree with the
  // vector's size.
  record.stored = {0, 0, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
  record.stored.insert(record.stored.end(), data, data + length);
  return record;
}

std::vector<uint8_t> Encode(const std::vector<Record>& records) {
  std::vector<uint8_t> payload;
  for (const Record& r : records) {
    Put32(payload, static_cast<uint32_t>(r.id));
    // Flag 1 means no data, and the length is then 0. The four-byte head in memory is not written,
    // as MakeRecord builds it again on reading.
    payload.push_back(r.HasData() ? 0 : 1);
    const uint32_t length = r.HasData() ? static_cast<uint32_t>(r.Length()) : 0;
    Put16(payload, length);
    if (r.HasData()) payload.insert(payload.end(), r.stored.begin() + 4, r.stored.end());
  }
  std::vector<uint8_t> file(std::begin(kMagic), std::end(kMagic));
  Put16(file, kVersion);
  Put16(file, 0);
  Put32(file, static_cast<uint32_t>(records.size()));
  Put32(file, static_cast<uint32_t>(payload.size()));
  // Zeros hold the checksum's place until the payload is appended, since the sum covers both. One
  // record with three data bytes gives a payload of 7 + 3 = 10 bytes and a file of 30.
  Put32(file, 0);
  file.insert(file.end(), payload.begin(), payload.end());
  const uint32_t crc = FileCrc(file);
  for (size_t k = 0; k < 4; ++k) file[kCrcAt + k] = static_cast<uint8_t>(crc >> (8 * k));
  return file;
}

// The records are gathered in a local vector and handed over after the last check, so a refused
// file leaves *records as it was.
bool Decode(const std::vector<uint8_t>& bytes, std::vector<Record>* records, std::string* why) {
  auto fail = [why](const char* reason) {
    *why = reason;
    return false;
  };
  if (bytes.size() < kHeaderBytes) return fail("shorter than its header");
  if (std::memcmp(bytes.data(), kMagic, 4) != 0) return fail("not a database file");
  if (Get16(&bytes[4]) != kVersion) return fail("an unknown version");
  const uint32_t count = Get32(&bytes[8]);
  const uint32_t payloadBytes = Get32(&bytes[12]);
  if (payloadBytes != bytes.size() - kHeaderBytes) return fail("its length does not match");
  const uint8_t* payload = bytes.data() + kHeaderBytes;
  if (FileCrc(bytes) != Get32(&bytes[kCrcAt])) return fail("its checksum does not match");
  if (Get16(&bytes[6]) != 0) return fail("a reserved field is set");
  if (count > static_cast<uint32_t>(kMaxRecords)) return fail("too many records");
  std::vector<Record> read;
  std::set<int32_t> ids;
  size_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // `at` never passes payloadBytes, so the subtraction cannot wrap below zero. The same form
    // guards the data length further down.
    if (payloadBytes - at < kRecordHeadBytes) return fail("a record runs past the end");
    const auto id = static_cast<int32_t>(Get32(payload + at));
    const uint8_t flag = payload[at + 4];
    const uint32_t length = Get16(payload + at + 5);
    at += kRecordHeadBytes;
    if (flag > 1 || (flag == 1 && length != 0) || (flag == 0 && length == 0)) {
      return fail("a record has a bad head");
    }
    if (payloadBytes - at < length) return fail("a record runs past the end");
    if (!ids.insert(id).second) return fail("two records have the same id");
    read.push_back(
        MakeRecord(id, flag == 0 ? payload + at : nullptr, static_cast<int32_t>(length)));
    at += length;
  }
  if (at != payloadBytes) return fail("there are bytes after the last record");
  *records = std::move(read);
  return true;
}

std::string FilePath(const std::string& directory, const std::string& name) {
  // An empty name is kept as "_.db". Dots and path separators are replaced too, so the name stays
  // a single path component: "a/b.c" becomes "a_b_c.db".
  std::string file = name.empty() ? "_" : name;
  for (char& c : file) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_';
    if (!plain) c = '_';
  }
  return (std::filesystem::path(directory) / (file + ".db")).string();
}

std::vector<Record> Load(const std::string& path, std::string* unreadable) {
  durable::RemoveStaleTemporaries(path);
  std::vector<uint8_t> bytes;
  std::vector<Record> records;
  std::string why;
  switch (durable::ReadFile(path, kMaxFileBytes, &bytes, &why)) {
    case durable::ReadResult::Missing:
      return {};
    case durable::ReadResult::Unreadable:
      Warn("the database file " + path + " cannot be read (" + why +
           "); it is left as it is and the game uses its defaults");
      // The caller needs this reason to tell an unreadable file from a missing one, because both
      // give back no records.
      if (unreadable != nullptr) *unreadable = why;
      return {};
    case durable::ReadResult::TooLarge:
      break;
    case durable::ReadResult::Read:
      if (Decode(bytes, &records, &why)) return records;
      break;
  }
  // Every damaged copy is kept: a later one takes the first free name instead of replacing one.
  std::error_code ec;
  std::string aside = path + ".damaged";
  // symlink_status looks at the link itself, so a link that leads nowhere still counts as a taken
  // name. The names tried are PATH.damaged, PATH.damaged.1, PATH.damaged.2 and so on.
  for (int n = 1; std::filesystem::exists(std::filesystem::symlink_status(aside, ec)); ++n) {
    aside = path + ".damaged." + std::to_string(n);
  }
  std::filesystem::rename(path, aside, ec);
  if (ec) {
    Warn("the database file " + path + " is damaged (" + why + ") and could not be set aside (" +
         ec.message() + "); the database starts empty");
  } else {
    Warn("the database file " + path + " is damaged (" + why + "); it was set aside as " + aside +
         " and the database starts empty");
  }
  return {};
}

bool Save(const std::string& path, const std::vector<Record>& records, std::string* why) {
  const std::filesystem::path file(path);
  // A bare file name has no parent to create. Directories that exist already are no error.
  if (file.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) {
      *why = "cannot create the directory " + file.parent_path().string() + ": " + ec.message();
      return false;
    }
  }
  return durable::WriteFile(path, Encode(records), why);
}

void SetWarningSinkForTests(void (*sink)(const std::string& text)) {
  gWarningSink = sink;
}

}  // namespace database
