// The registry of the handheld's globals and the block that holds them in each device.
#include "platform/handheld_static.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/device/region.h"

namespace handheld_static {

namespace {

struct Entry {
  size_t offset;
  Construct construct;
  const void* initial;
};
// Filled at static initialisation, before any device: fixed from main on.
std::vector<Entry>& Entries() {
  static auto* entries = new std::vector<Entry>;
  return *entries;
}
size_t gBytes = 0;
bool gSealed = false;

}  // namespace

size_t Register(size_t size, size_t align, Construct construct, const void* initial) {
  if (gSealed) {
    std::fprintf(stderr, "leapwick: a handheld global was made after the first handheld\n");
    std::abort();
  }
  if (align < alignof(std::max_align_t)) align = alignof(std::max_align_t);
  const size_t offset = (gBytes + align - 1) / align * align;
  gBytes = offset + size;
  Entries().push_back({offset, construct, initial});
  return offset;
}

void* MakeBlock() {
  gSealed = true;
  auto* block = static_cast<char*>(::operator new(gBytes == 0 ? 1 : gBytes));
  std::memset(block, 0, gBytes);
  for (const Entry& entry : Entries()) entry.construct(block + entry.offset, entry.initial);
  return block;
}

void* Block() {
  if (device::Region* region = device::Region::Current()) return region->Statics();
  // Outside every device: the process's own block, made at the first use and never freed.
  static void* process = [] {
    device::OutsideRegion outside;
    return MakeBlock();
  }();
  return process;
}

}  // namespace handheld_static
