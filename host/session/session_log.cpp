// The session file: encoding, decoding a piece at a time, appending records, and reading and
// writing it so that a crash or a kill leaves the old file, the new one, or the file up to its
// last whole record; a damaged one is set aside, never trusted, and a newer one left alone.
// docs/SESSION-FORMAT.md describes the bytes.
#include "host/session/session_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host/common/excerpt.h"
#include "platform/column_pixels.h"
#include "platform/crc32.h"
#include "platform/durable_file.h"

namespace {

constexpr uint8_t kMagic[4] = {'L', 'W', 'S', 'N'};
constexpr uint8_t kVersion = 3;  // 1: no sections; 2: no end of sections, no records
constexpr uint64_t kPictureSection = 1;
constexpr uint64_t kIdentitySection = 2;
constexpr size_t kMaxIdentityBytes = 255;
constexpr uint64_t kPackedPictureSection = 3;  // in a record
constexpr uint64_t kStateSection = 4;
constexpr uint64_t kMaxStateBytes = uint64_t(256) << 20;
constexpr uint64_t kMaxPictureSide = 1024;
constexpr size_t kMaxName = 255;
constexpr uint8_t kLate = 0x80;  // in an input's kind byte
constexpr size_t kMaxDatabases = 1024;
constexpr uint64_t kMaxTick = 1'000'000'000'000;  // as far as a script's ticks go
constexpr size_t kReadPiece = 64 << 10;

void PutVarint(std::vector<uint8_t>& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<uint8_t>(value));
}

void PutCrc(std::vector<uint8_t>& out, uint32_t crc) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(crc >> (8 * k)));
}

bool ValidKey(uint64_t character) {
  return character == device::kKeyBackspace || character == device::kKeyEscape ||
         (character >= ' ' && character < 127);
}

// One input's bytes at `at` (before `end`): false for anything the file may not hold.
bool DecodeInput(const uint8_t*& at, const uint8_t* end, uint64_t* delta, SessionInput* input) {
  auto varint = [&](uint64_t* value) {
    uint64_t result = 0;
    for (int shift = 0; shift < 64 && at < end; shift += 7) {
      const uint8_t b = *at++;
      if (shift == 63 && b > 1) return false;
      result |= uint64_t(b & 0x7F) << shift;
      if ((b & 0x80) == 0) {
        if (b == 0 && shift > 0) return false;
        *value = result;
        return true;
      }
    }
    return false;
  };
  if (!varint(delta) || at >= end) return false;
  uint8_t kind = *at++;
  input->late = (kind & kLate) != 0;
  kind &= static_cast<uint8_t>(~kLate);
  if (kind > uint8_t(device::InputKind::Home)) return false;
  input->event.kind = static_cast<device::InputKind>(kind);
  input->event.character = 0;
  if (input->event.kind == device::InputKind::Key) {
    uint64_t character = 0;
    if (!varint(&character) || !ValidKey(character)) return false;
    input->event.character = static_cast<int32_t>(character);
  }
  return true;
}

void PutPicture(std::vector<uint8_t>& out, const device::DisplayImage& picture) {
  PutVarint(out, static_cast<uint64_t>(picture.width));
  PutVarint(out, static_cast<uint64_t>(picture.height));
}

// The picture's bytes as runs: (n - 1) * 2 + 1 then one byte for n of it, (n - 1) * 2 then the
// n bytes themselves. A 1-bit screen is mostly runs, a quarter of its size or less.
void PutPacked(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    size_t run = 1;
    while (i + run < bytes.size() && bytes[i + run] == bytes[i]) ++run;
    if (run >= 3) {
      PutVarint(out, (run - 1) * 2 + 1);
      out.push_back(bytes[i]);
      i += run;
      continue;
    }
    size_t literal = i;
    // Literal bytes up to the next run of three.
    while (literal < bytes.size() &&
           !(literal + 2 < bytes.size() && bytes[literal] == bytes[literal + 1] &&
             bytes[literal] == bytes[literal + 2])) {
      ++literal;
    }
    PutVarint(out, (literal - i - 1) * 2);
    out.insert(out.end(), bytes.begin() + std::ptrdiff_t(i),
               bytes.begin() + std::ptrdiff_t(literal));
    i = literal;
  }
}

}  // namespace

struct InputFile {
  explicit InputFile(int descriptor) : fd(descriptor) {}
  ~InputFile() { ::close(fd); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  // `size` bytes at `offset`, all of them or false.
  bool Read(uint64_t offset, uint8_t* into, size_t size) const {
    while (size > 0) {
      const ssize_t n = ::pread(fd, into, size, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;  // cut or unreadable since it was read
      into += n;
      offset += static_cast<uint64_t>(n);
      size -= static_cast<size_t>(n);
    }
    return true;
  }
  int fd;
};

class InputList::Window {
 public:
  explicit Window(const InputList* list) : list_(list) {}
  // The bytes at `at` up to the end of the run they are in (at least `want` of them when the run
  // holds that many); null when the file cannot be read.
  const uint8_t* At(size_t at, size_t want, size_t* available) {
    const InputList& l = *list_;
    if (at >= l.fileBytes_) {
      *available = l.bytes_.size() - (at - l.fileBytes_);
      return l.bytes_.data() + (at - l.fileBytes_);
    }
    auto run = std::upper_bound(l.runs_.begin(), l.runs_.end(), at,
                                [](size_t a, const Run& r) { return a < r.start; });
    --run;
    const size_t runEnd = run->start + run->bytes;
    if (run->sealed != nullptr) {
      *available = runEnd - at;
      return run->sealed->data() + run->offset + (at - run->start);
    }
    if (at < start_ || at + std::min(want, runEnd - at) > start_ + buffer_.size()) {
      const size_t n = std::min(kReadPiece, runEnd - at);
      buffer_.resize(n);
      if (!l.file_->Read(run->offset + (at - run->start), buffer_.data(), n)) {
        buffer_.clear();
        return nullptr;
      }
      start_ = at;
    }
    *available = start_ + buffer_.size() - at;
    return buffer_.data() + (at - start_);
  }

 private:
  const InputList* list_;
  std::vector<uint8_t> buffer_;
  size_t start_ = 0;
};

InputList::Iterator::Iterator(const InputList* list, size_t at, int64_t before)
    : list_(list), at_(at), next_(at) {
  input_.tick = before;
  Decode();
}

void InputList::Iterator::Decode() {
  next_ = at_;
  const size_t end = list_->ByteCount();
  if (at_ >= end) return;
  size_t available = 0;
  const uint8_t* p = nullptr;
  // Runs may have come since the iterator was made (the list was sealed).
  if (window_ == nullptr && !list_->runs_.empty()) window_ = std::make_shared<Window>(list_);
  if (window_ != nullptr) {
    p = window_->At(at_, 21, &available);  // an input is at most 21 bytes
  } else {
    p = list_->bytes_.data() + at_;
    available = end - at_;
  }
  uint64_t delta = 0;
  const int64_t before = input_.tick;
  const uint8_t* q = p;
  // The list holds only what was checked on the way in; a file cut since ends it there.
  if (p == nullptr || !DecodeInput(q, p + available, &delta, &input_)) {
    at_ = next_ = end;
    return;
  }
  input_.tick = before + static_cast<int64_t>(delta);
  next_ = at_ + static_cast<size_t>(q - p);
}

InputList::InputList(std::initializer_list<SessionInput> inputs) {
  for (const SessionInput& input : inputs) push_back(input);
}

bool InputList::operator==(const InputList& other) const {
  if (count_ != other.count_ || ByteCount() != other.ByteCount()) return false;
  Iterator b = other.begin();
  for (const SessionInput& input : *this) {
    if (!(input == *b)) return false;
    ++b;
  }
  return true;
}

SessionInput InputList::operator[](size_t index) const {
  if (cursor_.at.List() != this) cursor_ = {};  // copied or moved here with the list
  if (cursor_.index == index) return *cursor_.at;
  size_t from = 0;
  if (cursor_.index < index) {
    from = cursor_.index + 1;
    ++cursor_.at;
  } else {
    const Mark& mark = marks_[index / kMarkEvery];
    from = index / kMarkEvery * kMarkEvery;
    cursor_.at = Iterator(this, mark.offset, mark.before);
  }
  for (size_t i = from; i < index; ++i) ++cursor_.at;
  cursor_.index = index;
  return *cursor_.at;
}

void InputList::KeepFirst(size_t bytes, size_t count, const SessionInput& last) {
  if (bytes >= fileBytes_) {
    bytes_.resize(bytes - fileBytes_);
  } else {
    bytes_.clear();
    while (!runs_.empty() && runs_.back().start >= bytes) runs_.pop_back();
    if (!runs_.empty())
      runs_.back().bytes = std::min(runs_.back().bytes, bytes - runs_.back().start);
    fileBytes_ = bytes;
    if (runs_.empty()) file_.reset();
  }
  count_ = count;
  last_ = last;
  marks_.resize((count_ + kMarkEvery - 1) / kMarkEvery);
  cursor_ = {};
}

void InputList::push_back(const SessionInput& input) {
  SessionInput added = input;
  added.tick = std::max(input.tick, last_.tick);
  Marked(ByteCount(), last_.tick);
  PutVarint(bytes_, static_cast<uint64_t>(added.tick - last_.tick));
  bytes_.push_back(
      static_cast<uint8_t>(static_cast<uint8_t>(added.event.kind) | (added.late ? kLate : 0)));
  if (added.event.kind == device::InputKind::Key) {
    PutVarint(bytes_, static_cast<uint64_t>(added.event.character));
  } else {
    added.event.character = 0;
  }
  last_ = added;
  ++count_;
}

void InputList::CutAfter(int64_t tick) {
  if (count_ == 0 || last_.tick <= tick) return;
  // Every input before a mark whose input before is at or before the tick stays: the search
  // starts at the last such mark.
  auto mark = std::upper_bound(marks_.begin(), marks_.end(), tick,
                               [](int64_t t, const Mark& m) { return t < m.before; });
  size_t kept = 0;
  size_t cut = 0;
  Iterator it = begin();
  if (mark != marks_.begin()) {
    --mark;
    kept = size_t(mark - marks_.begin()) * kMarkEvery;
    cut = mark->offset;
    it = Iterator(this, mark->offset, mark->before);
  }
  const size_t before = kept;
  SessionInput last;
  for (; it != end(); ++it) {
    if (it->tick > tick) break;
    last = *it;
    ++kept;
    cut = it.Next();
  }
  if (kept == before && kept > 0) last = (*this)[kept - 1];
  KeepFirst(cut, kept, last);
}

bool InputList::ForEachPiece(size_t from,
                             const std::function<void(const uint8_t*, size_t)>& piece) const {
  std::vector<uint8_t> buffer;
  for (const Run& run : runs_) {
    if (run.sealed != nullptr) {
      if (from < run.start + run.bytes) {
        const size_t skip = from > run.start ? from - run.start : 0;
        piece(run.sealed->data() + run.offset + skip, run.bytes - skip);
      }
      continue;
    }
    for (size_t at = std::max(from, run.start); at < run.start + run.bytes;) {
      const size_t n = std::min(kReadPiece, run.start + run.bytes - at);
      buffer.resize(n);
      if (!file_->Read(run.offset + (at - run.start), buffer.data(), n)) return false;
      piece(buffer.data(), n);
      at += n;
    }
  }
  if (from < ByteCount()) {
    const size_t skip = from > fileBytes_ ? from - fileBytes_ : 0;
    piece(bytes_.data() + skip, bytes_.size() - skip);
  }
  return true;
}

InputList InputList::Sealed() {
  if (!bytes_.empty()) {
    // Small runs are sealed together again (into new bytes: the old ones may be read
    // meanwhile), so a player who rewinds often does not leave thousands of them.
    constexpr size_t kJoinBelow = 256 << 10;
    std::vector<uint8_t> bytes;
    size_t start = fileBytes_;
    if (!runs_.empty() && runs_.back().sealed != nullptr &&
        runs_.back().bytes + bytes_.size() < kJoinBelow) {
      const Run& small = runs_.back();
      const uint8_t* from = small.sealed->data() + small.offset;
      bytes.reserve(small.bytes + bytes_.size());
      bytes.assign(from, from + small.bytes);
      bytes.insert(bytes.end(), bytes_.begin(), bytes_.end());
      start = small.start;
      runs_.pop_back();
      bytes_.clear();
    } else {
      bytes = std::move(bytes_);
      bytes_ = {};
    }
    const size_t size = bytes.size();
    runs_.push_back(
        {0, start, size, std::make_shared<const std::vector<uint8_t>>(std::move(bytes))});
    fileBytes_ = start + size;
  }
  InputList copy = *this;
  copy.cursor_ = {};
  return copy;
}

size_t InputList::MemoryBytes() const {
  size_t bytes = bytes_.capacity() + marks_.capacity() * sizeof(Mark);
  for (const Run& run : runs_) bytes += run.sealed != nullptr ? run.sealed->capacity() : 0;
  return bytes;
}

SessionPieces EncodeSessionAround(const SessionLog& log, const InputList& inputs) {
  SessionPieces pieces;
  std::vector<uint8_t>& out = pieces.before;
  out.assign(std::begin(kMagic), std::end(kMagic));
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
  PutVarint(out, inputs.size());
  std::vector<uint8_t>& after = pieces.after;
  PutVarint(after, static_cast<uint64_t>(log.tick - inputs.back().tick));
  // The sections, by tag; one that holds nothing is left out.
  if (log.picture.width > 0 && log.picture.height > 0) {
    std::vector<uint8_t> picture;
    PutPicture(picture, log.picture);
    picture.insert(picture.end(), log.picture.pixels.begin(), log.picture.pixels.end());
    PutVarint(after, kPictureSection);
    PutVarint(after, picture.size());
    after.insert(after.end(), picture.begin(), picture.end());
  }
  if (!log.identity.empty()) {
    PutVarint(after, kIdentitySection);
    PutVarint(after, log.identity.size());
    after.insert(after.end(), log.identity.begin(), log.identity.end());
  }
  if (!log.state.empty()) {
    PutVarint(after, kStateSection);
    PutVarint(after, log.state.size());
    after.insert(after.end(), log.state.begin(), log.state.end());
  }
  after.push_back(0);  // the end of the sections
  uint32_t crc = Crc32(out.data(), out.size());
  pieces.read = inputs.ForEachPiece(
      0, [&crc](const uint8_t* data, size_t size) { crc = Crc32(data, size, crc); });
  crc = Crc32(after.data(), after.size(), crc);
  PutCrc(after, crc);
  pieces.crc = Crc32(after.data() + after.size() - 4, 4, crc);
  return pieces;
}

std::vector<uint8_t> EncodeSession(const SessionLog& log) {
  SessionPieces pieces = EncodeSessionAround(log, log.inputs);
  std::vector<uint8_t> out = std::move(pieces.before);
  log.inputs.ForEachPiece(
      0, [&out](const uint8_t* data, size_t size) { out.insert(out.end(), data, data + size); });
  out.insert(out.end(), pieces.after.begin(), pieces.after.end());
  return out;
}

std::vector<uint8_t> EncodeSessionRecord(const InputList& inputs, size_t fromByte, size_t fromCount,
                                         int64_t tick, const device::DisplayImage* picture,
                                         uint32_t* crc) {
  std::vector<uint8_t> payload;
  PutVarint(payload, inputs.size() - fromCount);
  inputs.ForEachPiece(fromByte, [&payload](const uint8_t* data, size_t size) {
    payload.insert(payload.end(), data, data + size);
  });
  PutVarint(payload, static_cast<uint64_t>(tick - inputs.back().tick));
  if (picture != nullptr && picture->width > 0 && picture->height > 0) {
    std::vector<uint8_t> packed;
    PutPicture(packed, *picture);
    PutPacked(packed, picture->pixels);
    PutVarint(payload, kPackedPictureSection);
    PutVarint(payload, packed.size());
    payload.insert(payload.end(), packed.begin(), packed.end());
  }
  std::vector<uint8_t> out;
  PutVarint(out, payload.size());
  out.insert(out.end(), payload.begin(), payload.end());
  *crc = Crc32(out.data(), out.size(), *crc);
  PutCrc(out, *crc);
  // The checksum's own bytes count for the next record's.
  *crc = Crc32(out.data() + out.size() - 4, 4, *crc);
  return out;
}

// Reads a session's bytes in order, from memory or a piece at a time from a file, keeping the
// checksum of all it has read; a limit confines it to a section or a record.
class SessionReader {
 public:
  SessionReader(const uint8_t* data, size_t size) : data_(data), size_(size), limit_(size) {}
  // From a file; the inputs read are left in it (`file`, which must stay as it is) rather than
  // held in memory.
  SessionReader(std::shared_ptr<const InputFile> file, uint64_t size)
      : fd_(file->fd), file_(std::move(file)), size_(size), limit_(size) {}

  bool Byte(uint8_t* value) {
    if (at_ >= limit_) return false;
    if (!Have(1)) return false;
    *value = Take();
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
  bool Bytes(uint64_t count, std::vector<uint8_t>* out) {
    if (count > Left()) return false;
    out->clear();
    out->reserve(static_cast<size_t>(count));
    while (count > 0) {
      if (!Have(1)) return false;
      const size_t n = static_cast<size_t>(std::min<uint64_t>(count, Buffered()));
      const uint8_t* start = Here();
      crc_ = Crc32(start, n, crc_);
      out->insert(out->end(), start, start + n);
      Advance(n);
      count -= n;
    }
    return true;
  }
  bool Skip(uint64_t count) {
    if (count > Left()) return false;
    while (count > 0) {
      if (!Have(1)) return false;
      const size_t n = static_cast<size_t>(std::min<uint64_t>(count, Buffered()));
      crc_ = Crc32(Here(), n, crc_);
      Advance(n);
      count -= n;
    }
    return true;
  }
  // The checksum of everything before it, stored after it.
  bool Checksum() {
    const uint32_t expected = crc_;
    uint32_t stored = 0;
    for (int k = 0; k < 4; ++k) {
      uint8_t b = 0;
      if (!Byte(&b)) return false;
      stored |= uint32_t(b) << (8 * k);
    }
    return stored == expected;
  }
  // One input, added to `inputs` (whose last one it follows).
  bool Input(InputList* inputs, uint64_t* tick) {
    // An input is at most 21 bytes; the buffer holds at least that unless the file ends first.
    Have(21);
    const uint8_t* start = Here();
    const uint8_t* end = start + std::min<uint64_t>(Buffered(), Left());
    const uint8_t* at = start;
    uint64_t delta = 0;
    SessionInput input;
    if (!DecodeInput(at, end, &delta, &input) || delta > kMaxTick - *tick) return false;
    *tick += delta;
    input.tick = static_cast<int64_t>(*tick);
    const size_t n = static_cast<size_t>(at - start);
    crc_ = Crc32(start, n, crc_);
    inputs->Marked(inputs->ByteCount(), inputs->last_.tick);
    if (file_ == nullptr) {
      inputs->bytes_.insert(inputs->bytes_.end(), start, at);
    } else {
      // A run of the file's, begun anew where the last one does not reach.
      std::vector<InputList::Run>& runs = inputs->runs_;
      if (runs.empty() || runs.back().sealed != nullptr ||
          runs.back().offset + runs.back().bytes != at_) {
        runs.push_back({at_, inputs->fileBytes_, 0, nullptr});
      }
      runs.back().bytes += n;
      inputs->fileBytes_ += n;
      inputs->file_ = file_;
    }
    inputs->last_ = input;
    ++inputs->count_;
    Advance(n);
    return true;
  }

  uint64_t Left() const { return limit_ - at_; }
  bool InFile() const { return file_ != nullptr; }
  uint64_t At() const { return at_; }
  uint32_t Crc() const { return crc_; }
  bool AtEnd() const { return at_ == limit_; }
  // Confines reading to the next `count` bytes; Unlimit gives back the rest.
  bool Limit(uint64_t count) {
    if (count > Left()) return false;
    outer_.push_back(limit_);
    limit_ = at_ + count;
    return true;
  }
  void Unlimit() {
    limit_ = outer_.back();
    outer_.pop_back();
  }
  // What a record added to `inputs`, taken back when the record is not whole.
  struct Mark {
    size_t bytes;
    size_t count;
    SessionInput last;
  };
  static Mark MarkOf(const InputList& inputs) {
    return {inputs.ByteCount(), inputs.count_, inputs.last_};
  }
  static void RollBack(InputList* inputs, const Mark& mark) {
    inputs->KeepFirst(mark.bytes, mark.count, mark.last);
  }

  bool Failed() const { return failed_; }

 private:
  // At least `count` bytes buffered, as far as the file goes.
  bool Have(size_t count) {
    if (fd_ < 0) return at_ < size_;
    if (Buffered() >= count || bufferStart_ + buffer_.size() >= size_) return Buffered() > 0;
    const size_t keep = Buffered();
    // An empty buffer's data() may be null, and memmove of null is undefined even for 0 bytes.
    if (keep > 0) std::memmove(buffer_.data(), buffer_.data() + (at_ - bufferStart_), keep);
    buffer_.resize(kReadPiece);
    size_t have = keep;
    const uint64_t from = at_ + keep;
    while (have < buffer_.size() && from + (have - keep) < size_) {
      const ssize_t n = ::pread(fd_, buffer_.data() + have, buffer_.size() - have,
                                static_cast<off_t>(from + (have - keep)));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed_ = true;  // shorter than it was a moment ago, or unreadable
        break;
      }
      have += static_cast<size_t>(n);
    }
    buffer_.resize(have);
    bufferStart_ = at_;
    return Buffered() > 0;
  }
  size_t Buffered() const {
    if (fd_ < 0) return static_cast<size_t>(size_ - at_);
    return static_cast<size_t>(bufferStart_ + buffer_.size() - at_);
  }
  const uint8_t* Here() const {
    return fd_ < 0 ? data_ + at_ : buffer_.data() + (at_ - bufferStart_);
  }
  uint8_t Take() {
    const uint8_t b = *Here();
    crc_ = Crc32(&b, 1, crc_);
    ++at_;
    return b;
  }
  void Advance(size_t n) { at_ += n; }

  const uint8_t* data_ = nullptr;
  int fd_ = -1;
  std::shared_ptr<const InputFile> file_;
  std::vector<uint8_t> buffer_;
  uint64_t bufferStart_ = 0;
  uint64_t size_;
  uint64_t limit_;
  std::vector<uint64_t> outer_;
  uint64_t at_ = 0;
  uint32_t crc_ = 0;
  bool failed_ = false;
};

namespace {

bool DecodePicture(SessionReader& in, uint64_t length, bool packed, device::DisplayImage* picture) {
  if (!in.Limit(length)) return false;
  uint64_t width = 0;
  uint64_t height = 0;
  if (!in.Varint(&width) || !in.Varint(&height) || width == 0 || height == 0 ||
      width > kMaxPictureSide || height > kMaxPictureSide) {
    return false;
  }
  const uint64_t bytes = width * uint64_t(ColumnBytes(static_cast<int32_t>(height)));
  device::DisplayImage result;
  result.width = static_cast<int32_t>(width);
  result.height = static_cast<int32_t>(height);
  if (!packed) {
    if (in.Left() != bytes || !in.Bytes(bytes, &result.pixels)) return false;
  } else {
    result.pixels.reserve(static_cast<size_t>(bytes));
    std::vector<uint8_t> literal;
    while (result.pixels.size() < bytes) {
      uint64_t control = 0;
      if (!in.Varint(&control)) return false;
      const uint64_t n = control / 2 + 1;
      if (n > bytes - result.pixels.size()) return false;
      if ((control & 1) != 0) {
        uint8_t b = 0;
        if (!in.Byte(&b)) return false;
        result.pixels.insert(result.pixels.end(), static_cast<size_t>(n), b);
      } else {
        if (!in.Bytes(n, &literal)) return false;
        result.pixels.insert(result.pixels.end(), literal.begin(), literal.end());
      }
    }
    if (!in.AtEnd()) return false;
  }
  in.Unlimit();
  *picture = std::move(result);
  return true;
}

// Sections by growing tag, until the limit (`ended` false) or a tag 0 (`ended` true).
const char* DecodeSections(SessionReader& in, bool ended, bool record,
                           device::DisplayImage* picture, std::string* identity,
                           std::vector<uint8_t>* state, size_t* skipped) {
  uint64_t lastTag = 0;
  for (;;) {
    if (!ended && in.AtEnd()) return nullptr;
    uint64_t tag = 0;
    uint64_t length = 0;
    if (!in.Varint(&tag)) return "a bad section";
    if (tag == 0 && ended) return nullptr;
    if (tag <= lastTag || !in.Varint(&length) || length > in.Left()) return "a bad section";
    lastTag = tag;
    if (tag == kPictureSection || (record && tag == kPackedPictureSection)) {
      if (!DecodePicture(in, length, tag == kPackedPictureSection, picture)) return "a bad picture";
    } else if (!record && tag == kIdentitySection) {
      std::vector<uint8_t> text;
      if (length == 0 || length > kMaxIdentityBytes || !in.Bytes(length, &text) ||
          std::any_of(text.begin(), text.end(), [](uint8_t c) { return c < ' ' || c > '~'; }))
        return "a bad identity";
      identity->assign(text.begin(), text.end());
    } else if (!record && tag == kStateSection && state != nullptr) {
      if (length == 0 || length > kMaxStateBytes || !in.Bytes(length, state)) return "a bad state";
    } else {
      if (!in.Skip(length)) return "a bad section";
      ++*skipped;
    }
  }
}

// The log of a session file read from `in`; the reason when it is none.
const char* Decode(SessionReader& in, SessionLog* log, SessionDecodeNotes* notes) {
  uint8_t magic[4] = {};
  for (uint8_t& b : magic) in.Byte(&b);
  if (in.Left() < 6 || std::memcmp(magic, kMagic, 4) != 0) return "not a session file";
  // Version 3 and later end each record in the checksum of all before it; a reader that finds
  // a newer version tells it from damage by that.
  uint8_t version = 0;
  uint8_t type = 0;
  in.Byte(&version);
  notes->version = version;
  if (version > kVersion) {
    notes->newer = true;
    return "written by a newer Leapwick";
  }
  if (version == 0) return "a version that was never written";
  // Versions 1 and 2 end in their only checksum: the log stops four bytes short of the end.
  if (version < 3) in.Limit(in.Left() - 4);
  if (!in.Byte(&type) ||
      (type != uint8_t(device::DeviceType::Small) && type != uint8_t(device::DeviceType::Large))) {
    return "an unknown device type";
  }
  SessionLog result;
  result.type = static_cast<device::DeviceType>(type);
  uint8_t flags = 0;
  if (!in.Byte(&flags) || flags > 1) return "unknown settings";
  result.startOnHome = flags == 1;
  uint64_t startTick = 0;
  if (!in.Varint(&startTick) || startTick > kMaxTick) return "a bad start";
  result.startTick = static_cast<int64_t>(startTick);
  uint64_t count = 0;
  if (!in.Varint(&count) || count > kMaxDatabases) return "a bad list of databases";
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t length = 0;
    device::DatabaseImage image;
    std::vector<uint8_t> name;
    if (!in.Varint(&length) || length == 0 || length > kMaxName || !in.Bytes(length, &name)) {
      return "a bad database name";
    }
    image.name.assign(name.begin(), name.end());
    if (!in.Varint(&length) || !in.Bytes(length, &image.bytes)) return "a cut database";
    for (const device::DatabaseImage& other : result.databases) {
      if (other.name == image.name) return "a database twice";
    }
    result.databases.push_back(std::move(image));
  }
  // Each input takes at least two bytes.
  if (!in.Varint(&count) || count > in.Left() / 2) return "a bad list of inputs";
  if (!in.InFile()) result.inputs.Reserve(static_cast<size_t>(count) * 2);
  uint64_t tick = 0;
  for (uint64_t i = 0; i < count; ++i) {
    if (!in.Input(&result.inputs, &tick)) return "a bad input";
  }
  uint64_t delta = 0;
  if (!in.Varint(&delta) || delta > kMaxTick - tick) return "a bad end";
  result.tick = static_cast<int64_t>(tick + delta);
  if (result.startTick > result.tick) return "a start after its end";
  if (version == 1 && !in.AtEnd()) return "a bad end";
  if (const char* why = DecodeSections(in, version >= 3, false, &result.picture, &result.identity,
                                       &result.state, &notes->skippedSections)) {
    return why;
  }
  if (version < 3) in.Unlimit();
  if (!in.Checksum()) return "its checksum does not match";
  notes->length = in.At();
  notes->crc = in.Crc();
  // The appended records, each whole and checked or else the end of what was written: a record
  // cut short (a kill, a crash in an append) is taken as never written.
  while (version >= 3 && !in.AtEnd()) {
    const SessionReader::Mark before = SessionReader::MarkOf(result.inputs);
    uint64_t length = 0;
    uint64_t recordTick = tick;
    uint64_t inputs = 0;
    device::DisplayImage picture = result.picture;
    size_t skipped = 0;
    bool whole = in.Varint(&length) && length + 4 <= in.Left() && in.Limit(length) &&
                 in.Varint(&inputs) && inputs <= in.Left() / 2;
    for (uint64_t i = 0; whole && i < inputs; ++i) whole = in.Input(&result.inputs, &recordTick);
    whole = whole && in.Varint(&delta) && delta <= kMaxTick - recordTick &&
            int64_t(recordTick + delta) >= result.tick &&
            DecodeSections(in, false, true, &picture, nullptr, nullptr, &skipped) == nullptr;
    if (whole) {
      in.Unlimit();
      whole = in.Checksum();
    }
    if (!whole) {
      SessionReader::RollBack(&result.inputs, before);
      break;
    }
    tick = recordTick;
    result.tick = static_cast<int64_t>(tick + delta);
    result.picture = std::move(picture);
    notes->skippedSections += skipped;
    notes->tailBytes += in.At() - notes->length;
    notes->length = in.At();
    notes->crc = in.Crc();
  }
  *log = std::move(result);
  return nullptr;
}

// Whether the last four bytes are the checksum of all before them.
bool EndsInItsChecksum(SessionReader& in) {
  if (in.Left() < 4 || !in.Skip(in.Left() - 4)) return false;
  return in.Checksum();
}

}  // namespace

bool DecodeSession(const std::vector<uint8_t>& bytes, SessionLog* log, std::string* why,
                   SessionDecodeNotes* notes) {
  SessionDecodeNotes seen;
  if (notes == nullptr) notes = &seen;
  *notes = {};
  if (bytes.size() < 10) {
    *why = "not a session file";
    return false;
  }
  SessionReader in(bytes.data(), bytes.size());
  const char* problem = Decode(in, log, notes);
  if (problem == nullptr) {
    notes->cut = bytes.size() - notes->length;
    log->inputs.ShrinkToFit();
    return true;
  }
  // Damage is told apart from a newer version, and said as damage, by the checksum that ends
  // every file as it was written.
  SessionReader whole(bytes.data(), bytes.size());
  if (std::strcmp(problem, "not a session file") != 0 && !EndsInItsChecksum(whole)) {
    problem = "its checksum does not match";
    notes->newer = false;
  }
  *why = problem;
  return false;
}

SessionRead ReadSessionFile(const std::string& path, SessionLog* log, std::string* why,
                            SessionDecodeNotes* notes) {
  namespace fs = std::filesystem;
  SessionDecodeNotes seen;
  if (notes == nullptr) notes = &seen;
  *notes = {};
  durable::RemoveStaleTemporaries(path);
  int fd = -1;
  uint64_t size = 0;
  std::string problem;
  switch (durable::OpenToRead(path, kMaxSessionBytes, &fd, &size, &problem)) {
    case durable::ReadResult::Missing:
      return SessionRead::Missing;
    case durable::ReadResult::Unreadable:
      *why = problem;
      return SessionRead::Unreadable;
    case durable::ReadResult::TooLarge:
      problem += ", more than any session";
      break;
    case durable::ReadResult::Read: {
      // Kept open while the log read from it lives: its inputs are read again from there. The
      // file is only ever replaced (renamed over) or added to, so what was read stays.
      const auto file = std::make_shared<const InputFile>(fd);
      const char* reason = "not a session file";
      if (size >= 10) {
        SessionReader in(file, size);
        SessionLog read;
        reason = Decode(in, &read, notes);
        if (reason == nullptr && in.Failed()) reason = "it changed while it was read";
        if (reason == nullptr) *log = std::move(read);
      }
      if (reason == nullptr) {
        notes->cut = size - notes->length;
        log->inputs.ShrinkToFit();
        return SessionRead::Read;
      }
      if (std::strcmp(reason, "not a session file") != 0) {
        SessionReader whole(file, size);
        if (!EndsInItsChecksum(whole)) {
          reason = "its checksum does not match";
          notes->newer = false;
        }
      }
      problem = reason;
      if (notes->newer) {
        // Left as it is: the newer program that wrote it can still read it.
        *why = problem + " (version " + std::to_string(notes->version) + ")";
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

bool WriteSessionFile(const std::string& path, const SessionLog& log, const InputList& inputs,
                      std::string* error, uint64_t* length, uint32_t* crc) {
  const SessionPieces pieces = EncodeSessionAround(log, inputs);
  durable::Writer out;
  if (!out.Open(path, durable::Target::kStored, error)) return false;
  // In pieces: a long log is written from where it is held, never copied whole.
  out.Write(pieces.before.data(), pieces.before.size());
  const bool read = pieces.read && inputs.ForEachPiece(0, [&out](const uint8_t* data, size_t size) {
    out.Write(data, size);
  });
  if (!read) {
    // The file the log was read from was cut or changed since: the one stored stays.
    *error = "cannot write " + path + ": the log's file changed since it was read";
    return false;
  }
  out.Write(pieces.after.data(), pieces.after.size());
  if (!out.Commit(error)) return false;
  durable::RemoveStaleTemporaries(path);
  if (length != nullptr) *length = pieces.before.size() + inputs.ByteCount() + pieces.after.size();
  if (crc != nullptr) *crc = pieces.crc;
  return true;
}

bool WriteSessionFile(const std::string& path, const SessionLog& log, std::string* error) {
  return WriteSessionFile(path, log, log.inputs, error);
}
