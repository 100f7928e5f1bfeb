// Fuzz target: the database file's decoder. Whatever it accepts must be exactly what the encoder
// writes for the records it returns; whatever it refuses must come with a reason. The first byte
// chooses: odd, the file's bytes as they are; even, the same with its length and checksum fields
// made right, so that the search reaches the records behind the checksum. With bit 1 set the bytes
// also go through a file: Load must give the decoded records, or set the file aside unchanged
// with one warning (kept off standard error).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/crc32.h"
#include "platform/database_store.h"

namespace {

uint32_t Crc32SkippingField(const std::vector<uint8_t>& file) {
  return Crc32(file.data() + 20, file.size() - 20, Crc32(file.data(), 16));
}

void Put32(std::vector<uint8_t>& file, size_t at, uint32_t v) {
  for (size_t k = 0; k < 4; ++k) file[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

bool SameRecords(const std::vector<database::Record>& a, const std::vector<database::Record>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].id != b[i].id || a[i].stored != b[i].stored) return false;
  }
  return true;
}

// The folder the file goes through: one of the fuzzer's own, removed when it exits. Never
// destroyed, so that it is still there for the exit handler.
const std::string& WorkDir() {
  static const std::string* dir = [] {
    auto* name =
        new std::string((std::filesystem::temp_directory_path() / "fuzz_database_XXXXXX").string());
    if (mkdtemp(name->data()) == nullptr) std::abort();
    std::atexit([] { std::filesystem::remove_all(WorkDir()); });
    return name;
  }();
  return *dir;
}

size_t gWarnings = 0;

// A damaged file's warning, kept off standard error; it must be one line that names the file.
void CountWarning(const std::string& text) {
  if (text.empty() || text.find('\n') != std::string::npos ||
      text.find(WorkDir()) == std::string::npos)
    std::abort();
  ++gWarnings;
}

// Through a file: what Load returns, and what is left on disk.
void CheckLoad(const std::vector<uint8_t>& bytes, bool decoded,
               const std::vector<database::Record>& records) {
  const std::string path = WorkDir() + "/f.db";
  std::filesystem::remove(path + ".damaged");
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  const size_t warnings = gWarnings;
  const std::vector<database::Record> loaded = database::Load(path);
  if (decoded) {
    if (!SameRecords(loaded, records) || ReadAll(path) != bytes) std::abort();
    if (gWarnings != warnings) std::abort();
  } else {
    if (!loaded.empty() || std::filesystem::exists(path)) std::abort();
    if (ReadAll(path + ".damaged") != bytes) std::abort();  // set aside whole
    if (gWarnings != warnings + 1) std::abort();            // and said so once
  }
  std::filesystem::remove(path);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  database::SetWarningSinkForTests(CountWarning);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  if ((data[0] & 1) == 0 && bytes.size() >= 20) {
    Put32(bytes, 12, static_cast<uint32_t>(bytes.size() - 20));
    Put32(bytes, 16, Crc32SkippingField(bytes));
  }
  std::vector<database::Record> records;
  std::string why;
  const bool decoded = database::Decode(bytes, &records, &why);
  if ((data[0] & 2) != 0) CheckLoad(bytes, decoded, records);
  if (!decoded) {
    if (why.empty()) std::abort();
    return 0;
  }
  if (records.size() > static_cast<size_t>(database::kMaxRecords)) std::abort();
  for (const database::Record& r : records) {
    if (r.stored.size() < 4 || r.Length() > database::kMaxRecordBytes) std::abort();
  }
  if (database::Encode(records) != bytes) std::abort();
  return 0;
}
