// The session file: encoding, decoding, and reading and writing it so that a crash or a kill
// leaves the old file or the new one, a damaged one is set aside, never trusted, and a newer
// one is left alone. docs/SESSION-FORMAT.md describes the bytes.
#include "host/session/session_log.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "host/common/excerpt.h"
#include "platform/column_pixels.h"
#include "platform/crc32.h"
#include "platform/durable_file.h"

namespace {

constexpr uint8_t kMagic[4] = {'L', 'W', 'S', 'N'};
constexpr uint8_t kVersion = 2;  // version 1: no sections
constexpr uint64_t kPictureSection = 1;
constexpr uint64_t kIdentitySection = 2;
constexpr size_t kMaxIdentityBytes = 255;
constexpr uint64_t kMaxPictureSide = 1024;
constexpr size_t kMaxName = 255;
constexpr uint8_t kLate = 0x80;  // in an input's kind byte
constexpr size_t kMaxDatabases = 1024;
constexpr uint64_t kMaxTick = 1'000'000'000'000;  // as far as a script's ticks go

void PutVarint(std::vector<uint8_t>& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<uint8_t>(value));
}

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Byte(uint8_t* value) {
    if (at_ >= size_) return false;
    *value = data_[at_++];
    return true;
  }
  bool Varint(uint64_t* value) {
    uint64_t result = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      uint8_t b = 0;
      if (!Byte(&b)) return false;
      if (shift == 63 && b > 1) return false;  // past 64 bits
      result |= uint64_t(b & 0x7F) << shift;
      if ((b & 0x80) == 0) {
        // One way only to write each number, so that what decodes encodes to the same bytes.
        if (b == 0 && shift > 0) return false;
        *value = result;
        return true;
      }
    }
    return false;
  }
  bool Bytes(size_t count, const uint8_t** start) {
    if (size_ - at_ < count) return false;
    *start = data_ + at_;
    at_ += count;
    return true;
  }
  bool AtEnd() const { return at_ == size_; }
  size_t Left() const { return size_ - at_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

bool ValidKey(uint64_t character) {
  return character == device::kKeyBackspace || character == device::kKeyEscape ||
         (character >= ' ' && character < 127);
}

}  // namespace

std::vector<uint8_t> EncodeSession(const SessionLog& log) {
  std::vector<uint8_t> out(std::begin(kMagic), std::end(kMagic));
  out.push_back(kVersion);
  out.push_back(static_cast<uint8_t>(log.type));
  out.push_back(log.startOnHome ? 1 : 0);
  PutVarint(out, static_cast<uint64_t>(log.startTick));
  PutVarint(out, log.databases.size());
  for (const device::DatabaseImage& image : log.databases) {
    PutVarint(out, image.name.size());
    out.insert(out.end(), image.name.begin(), image.name.end());
    PutVarint(out, image.bytes.size());
    out.insert(out.end(), image.bytes.begin(), image.bytes.end());
  }
  PutVarint(out, log.inputs.size());
  int64_t last = 0;
  for (const SessionInput& input : log.inputs) {
    PutVarint(out, static_cast<uint64_t>(input.tick - last));
    last = input.tick;
    out.push_back(
        static_cast<uint8_t>(static_cast<uint8_t>(input.event.kind) | (input.late ? kLate : 0)));
    if (input.event.kind == device::InputKind::Key) {
      PutVarint(out, static_cast<uint64_t>(input.event.character));
    }
  }
  PutVarint(out, static_cast<uint64_t>(log.tick - last));
  // The sections, by tag; one that holds nothing is left out.
  if (log.picture.width > 0 && log.picture.height > 0) {
    std::vector<uint8_t> picture;
    PutVarint(picture, static_cast<uint64_t>(log.picture.width));
    PutVarint(picture, static_cast<uint64_t>(log.picture.height));
    picture.insert(picture.end(), log.picture.pixels.begin(), log.picture.pixels.end());
    PutVarint(out, kPictureSection);
    PutVarint(out, picture.size());
    out.insert(out.end(), picture.begin(), picture.end());
  }
  if (!log.identity.empty()) {
    PutVarint(out, kIdentitySection);
    PutVarint(out, log.identity.size());
    out.insert(out.end(), log.identity.begin(), log.identity.end());
  }
  const uint32_t crc = Crc32(out.data(), out.size());
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(crc >> (8 * k)));
  return out;
}

namespace {

bool DecodePicture(const uint8_t* data, size_t size, device::DisplayImage* picture) {
  Reader in(data, size);
  uint64_t width = 0;
  uint64_t height = 0;
  if (!in.Varint(&width) || !in.Varint(&height) || width == 0 || height == 0 ||
      width > kMaxPictureSide || height > kMaxPictureSide) {
    return false;
  }
  const uint64_t bytes = width * uint64_t(ColumnBytes(static_cast<int32_t>(height)));
  const uint8_t* start = nullptr;
  if (in.Left() != bytes || !in.Bytes(bytes, &start)) return false;
  picture->width = static_cast<int32_t>(width);
  picture->height = static_cast<int32_t>(height);
  picture->pixels.assign(start, start + bytes);
  return true;
}

}  // namespace

bool DecodeSession(const std::vector<uint8_t>& bytes, SessionLog* log, std::string* why,
                   SessionDecodeNotes* notes) {
  auto fail = [why](const char* what) {
    *why = what;
    return false;
  };
  SessionDecodeNotes seen;
  if (notes == nullptr) notes = &seen;
  *notes = {};
  if (bytes.size() < 10 || std::memcmp(bytes.data(), kMagic, 4) != 0) {
    return fail("not a session file");
  }
  const size_t body = bytes.size() - 4;
  uint32_t stored = 0;
  for (int k = 0; k < 4; ++k) stored |= uint32_t(bytes[body + size_t(k)]) << (8 * k);
  // Every version ends in this checksum, so a damaged file is never mistaken for a newer one.
  if (Crc32(bytes.data(), body) != stored) return fail("its checksum does not match");
  Reader in(bytes.data() + 4, body - 4);
  uint8_t version = 0;
  uint8_t type = 0;
  in.Byte(&version);
  notes->version = version;
  if (version > kVersion) {
    notes->newer = true;
    return fail("written by a newer Leapwick");
  }
  if (version == 0) return fail("a version that was never written");
  if (!in.Byte(&type) ||
      (type != uint8_t(device::DeviceType::Small) && type != uint8_t(device::DeviceType::Large))) {
    return fail("an unknown device type");
  }
  SessionLog result;
  result.type = static_cast<device::DeviceType>(type);
  uint8_t flags = 0;
  if (!in.Byte(&flags) || flags > 1) return fail("unknown settings");
  result.startOnHome = flags == 1;
  uint64_t startTick = 0;
  if (!in.Varint(&startTick) || startTick > kMaxTick) return fail("a bad start");
  result.startTick = static_cast<int64_t>(startTick);
  uint64_t count = 0;
  if (!in.Varint(&count) || count > kMaxDatabases) return fail("a bad list of databases");
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t length = 0;
    const uint8_t* start = nullptr;
    device::DatabaseImage image;
    if (!in.Varint(&length) || length == 0 || length > kMaxName || !in.Bytes(length, &start)) {
      return fail("a bad database name");
    }
    image.name.assign(reinterpret_cast<const char*>(start), length);
    if (!in.Varint(&length) || !in.Bytes(length, &start)) return fail("a cut database");
    image.bytes.assign(start, start + length);
    for (const device::DatabaseImage& other : result.databases) {
      if (other.name == image.name) return fail("a database twice");
    }
    result.databases.push_back(std::move(image));
  }
  // Each input takes at least two bytes: a list longer than that is refused before any memory
  // is set aside for it.
  if (!in.Varint(&count) || count > in.Left() / 2) return fail("a bad list of inputs");
  result.inputs.reserve(count);
  uint64_t tick = 0;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t delta = 0;
    uint8_t kind = 0;
    if (!in.Varint(&delta) || delta > kMaxTick - tick || !in.Byte(&kind) ||
        (kind & ~kLate) > uint8_t(device::InputKind::Home)) {
      return fail("a bad input");
    }
    tick += delta;
    SessionInput input;
    input.late = (kind & kLate) != 0;
    kind &= static_cast<uint8_t>(~kLate);
    input.tick = static_cast<int64_t>(tick);
    input.event.kind = static_cast<device::InputKind>(kind);
    if (input.event.kind == device::InputKind::Key) {
      uint64_t character = 0;
      if (!in.Varint(&character) || !ValidKey(character)) return fail("a bad key");
      input.event.character = static_cast<int32_t>(character);
    }
    result.inputs.push_back(input);
  }
  uint64_t delta = 0;
  if (!in.Varint(&delta) || delta > kMaxTick - tick) return fail("a bad end");
  result.tick = static_cast<int64_t>(tick + delta);
  if (result.startTick > result.tick) return fail("a start after its end");
  if (version == 1 && !in.AtEnd()) return fail("a bad end");
  // Sections, by growing tag: those this version knows are read, the others skipped whole.
  uint64_t lastTag = 0;
  while (!in.AtEnd()) {
    uint64_t tag = 0;
    uint64_t length = 0;
    const uint8_t* start = nullptr;
    if (!in.Varint(&tag) || tag <= lastTag || !in.Varint(&length) || !in.Bytes(length, &start)) {
      return fail("a bad section");
    }
    lastTag = tag;
    if (tag == kPictureSection) {
      if (!DecodePicture(start, length, &result.picture)) return fail("a bad picture");
    } else if (tag == kIdentitySection) {
      if (length == 0 || length > kMaxIdentityBytes ||
          std::any_of(start, start + length, [](uint8_t c) { return c < ' ' || c > '~'; }))
        return fail("a bad identity");
      result.identity.assign(start, start + length);
    } else {
      ++notes->skippedSections;
    }
  }
  *log = std::move(result);
  return true;
}

SessionRead ReadSessionFile(const std::string& path, SessionLog* log, std::string* why) {
  namespace fs = std::filesystem;
  durable::RemoveStaleTemporaries(path);
  std::vector<uint8_t> bytes;
  std::string problem;
  switch (durable::ReadFile(path, kMaxSessionBytes, &bytes, &problem)) {
    case durable::ReadResult::Missing:
      return SessionRead::Missing;
    case durable::ReadResult::Unreadable:
      *why = problem;
      return SessionRead::Unreadable;
    case durable::ReadResult::TooLarge:
      problem += ", more than any session";
      break;
    case durable::ReadResult::Read: {
      SessionDecodeNotes notes;
      if (DecodeSession(bytes, log, &problem, &notes)) return SessionRead::Read;
      if (notes.newer) {
        // Left as it is: the newer program that wrote it can still read it.
        *why = problem + " (version " + std::to_string(notes.version) + ")";
        return SessionRead::Newer;
      }
      break;
    }
  }
  // Set aside under a name of its own, never over an earlier one.
  std::error_code code;
  std::string aside = path + ".damaged";
  for (int n = 1; fs::exists(fs::symlink_status(aside, code)); ++n) {
    aside = path + ".damaged." + std::to_string(n);
  }
  fs::rename(path, aside, code);
  *why = problem + (code ? "; it could not be set aside: " + code.message()
                         : "; set aside as " + PrintableText(aside));
  return SessionRead::SetAside;
}

bool WriteSessionFile(const std::string& path, const SessionLog& log, std::string* error) {
  const std::vector<uint8_t> bytes = EncodeSession(log);
  // Never a file that no reader takes back: the one there stays.
  if (bytes.size() > kMaxSessionBytes) {
    *error = "the session is longer than " + std::to_string(kMaxSessionBytes >> 20) +
             " MiB, more than a file keeps";
    return false;
  }
  return durable::WriteFile(path, bytes, error);
}
