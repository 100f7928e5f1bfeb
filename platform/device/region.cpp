// The region: a reservation at a fixed address holding a control page, the fiber stacks and a
// heap with one free list a size class (deterministic: the same calls give the same addresses),
// its snapshots and hash, and the process's operator new, which allocates in the region of the
// device that the calling OS thread steps.
#include "platform/device/region.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/handheld_static.h"

#ifndef __EMSCRIPTEN__
#include <link.h>
#include <sys/mman.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define LEAPWICK_REGION_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LEAPWICK_REGION_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define LEAPWICK_REGION_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LEAPWICK_REGION_TSAN 1
#endif
#endif

#ifdef LEAPWICK_REGION_ASAN
extern "C" void __asan_poison_memory_region(const volatile void* addr, size_t size);
extern "C" void __asan_unpoison_memory_region(const volatile void* addr, size_t size);
#define POISON(p, n) __asan_poison_memory_region((p), (n))
#define UNPOISON(p, n) __asan_unpoison_memory_region((p), (n))
#else
#define POISON(p, n) ((void)(p), (void)(n))
#define UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace device {

namespace {

constexpr size_t kPage = 4096;
constexpr size_t kControlBytes = 64 * 1024;
constexpr size_t kSlotBytes = Region::kStackBytes + kPage;  // the guard page, then the stack
[[maybe_unused]] constexpr size_t kMaxRegions = 64;
// Where the first region of a process lies in a build without sanitizers: far from the
// executable, the heap and the libraries that Linux places, so that it is free in every process.
constexpr uintptr_t kHomeAddress = uintptr_t(0x3a00) << 28;
constexpr size_t kSmallClasses = 64;  // 16 to 1024 bytes in steps of 16
constexpr size_t kClasses = kSmallClasses + 20;
// A snapshot keeps this much of a stack below the frame its fiber suspended in: the switch's
// own saved registers and calls lie there.
constexpr size_t kStackMargin = 4096;

size_t ClassOf(size_t size) {
  if (size <= 1024) return (size == 0 ? 0 : (size + 15) / 16 - 1);
  size_t bits = 11;
  while ((size_t(1) << bits) < size) ++bits;
  return kSmallClasses + (bits - 11);
}
size_t ClassSize(size_t c) {
  return c < kSmallClasses ? (c + 1) * 16 : size_t(1) << (c - kSmallClasses + 11);
}

struct Block {
  uint32_t cls;
  uint32_t used;
  uint64_t next;  // offset of the next free block of its class, 0 for none
};
static_assert(sizeof(Block) == 16);

thread_local Region* tCurrent = nullptr;

#ifndef __EMSCRIPTEN__
std::mutex& RegistryMutex() {
  static auto* mutex = new std::mutex;  // never destroyed: regions may go after exit begins
  return *mutex;
}
Region* gRegions[kMaxRegions];
uintptr_t gLowest = ~uintptr_t(0);
uintptr_t gHighest = 0;
#endif

constexpr bool kFixedAddresses =
#if defined(LEAPWICK_REGION_ASAN) || defined(LEAPWICK_REGION_TSAN) || defined(__EMSCRIPTEN__)
    false;
#else
    true;
#endif

// The loaded modules' address ranges, for the hash to turn a code or data address into an
// offset in its module.
struct Module {
  uintptr_t low;
  uintptr_t high;
};
struct Modules {
  Module list[64];
  size_t count = 0;
  uintptr_t low = ~uintptr_t(0);
  uintptr_t high = 0;
};

const Modules& LoadedModules() {
  static const Modules modules = [] {
    Modules m;
#ifndef __EMSCRIPTEN__
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
          auto* into = static_cast<Modules*>(data);
          if (into->count == 64) return 0;
          uintptr_t low = ~uintptr_t(0), high = 0;
          for (int i = 0; i < info->dlpi_phnum; ++i) {
            const ElfW(Phdr)& ph = info->dlpi_phdr[i];
            if (ph.p_type != PT_LOAD) continue;
            const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
            if (start < low) low = start;
            if (start + ph.p_memsz > high) high = start + ph.p_memsz;
          }
          if (high == 0) return 0;
          into->list[into->count++] = {low, high};
          if (low < into->low) into->low = low;
          if (high > into->high) into->high = high;
          return 0;
        },
        &m);
#endif
    return m;
  }();
  return modules;
}

struct Hasher {
  uint64_t h = 0x9E3779B97F4A7C15ull;
  void Word(uint64_t w) {
    h ^= w;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
};

}  // namespace

struct Region::Header {
  uint64_t top;  // bytes of the heap in use, this header included
  uint64_t freeHead[kClasses];
  uint64_t stackLive[kStackSlots];  // where each suspended stack is live from; 0: slot free,
                                    // 1: taken and not yet suspended
  uint64_t statics;                 // where the globals' block is, 0 before it is made
};

Region* Region::Create() {
#ifdef __EMSCRIPTEN__
  // The page keeps its fibers' stacks and its allocations where they always were: its region is
  // only the control page and the globals' offsets.
  const size_t heapOffset = kControlBytes;
  const size_t reserve = heapOffset + kControlBytes;
  void* memory = std::aligned_alloc(kControlBytes, reserve);
  if (memory == nullptr) return nullptr;
  std::memset(memory, 0, reserve);
  int index = -1;
#else
  const size_t heapOffset = (kControlBytes + kStackSlots * kSlotBytes + kControlBytes - 1) /
                            kControlBytes * kControlBytes;
  const size_t reserve = kReserveBytes;
  void* memory = MAP_FAILED;
  int index = -1;
  std::lock_guard<std::mutex> lock(RegistryMutex());
  for (size_t i = 0; i < kMaxRegions; ++i) {
    if (gRegions[i] != nullptr) continue;
    index = int(i);
    break;
  }
  if (index < 0) return nullptr;
  const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
  if (kFixedAddresses) {
    void* want = reinterpret_cast<void*>(kHomeAddress + size_t(index) * reserve);
    memory = mmap(want, reserve, PROT_READ | PROT_WRITE, flags | MAP_FIXED_NOREPLACE, -1, 0);
    if (memory != MAP_FAILED && memory != want) {
      munmap(memory, reserve);  // an older kernel took the address as a hint only
      memory = MAP_FAILED;
    }
  }
  if (memory == MAP_FAILED) {
    memory = mmap(nullptr, reserve, PROT_READ | PROT_WRITE, flags, -1, 0);
  }
  if (memory == MAP_FAILED) return nullptr;
#endif
  auto* region = new (memory) Region();
  region->index_ = index;
  auto* bytes = static_cast<uint8_t*>(memory);
  region->stacks_ = bytes + kControlBytes;
  region->heap_ = bytes + heapOffset;
  region->heapEnd_ = bytes + reserve;
#ifndef __EMSCRIPTEN__
  for (size_t slot = 0; slot < kStackSlots; ++slot) {
    mprotect(region->stacks_ + slot * kSlotBytes, kPage, PROT_NONE);
  }
  gRegions[index] = region;
  const uintptr_t low = region->Base(), high = low + reserve;
  if (low < gLowest) gLowest = low;
  if (high > gHighest) gHighest = high;
#endif
  region->header_ = reinterpret_cast<Header*>(region->heap_);
  std::memset(region->header_, 0, sizeof(Header));
  region->header_->top = (sizeof(Header) + 15) / 16 * 16;
  return region;
}

void Region::Destroy(Region* region) {
  if (region == nullptr) return;
  if (tCurrent == region) tCurrent = nullptr;
#ifdef __EMSCRIPTEN__
  region->~Region();
  std::free(region);
#else
  UNPOISON(region->heap_, region->HeapBytes());
  std::lock_guard<std::mutex> lock(RegistryMutex());
  gRegions[region->index_] = nullptr;
  region->~Region();
  munmap(region, kReserveBytes);
#endif
}

Region* Region::Containing(const void* p) {
#ifdef __EMSCRIPTEN__
  (void)p;
  return nullptr;  // the page's regions hold no heap of their own: see Allocate
#else
  const auto address = reinterpret_cast<uintptr_t>(p);
  if (address < gLowest || address >= gHighest) return nullptr;
  if (kFixedAddresses) {
    const uintptr_t index = (address - kHomeAddress) / kReserveBytes;
    if (address >= kHomeAddress && index < kMaxRegions) {
      Region* region = gRegions[index];
      if (region != nullptr && region->Base() == kHomeAddress + index * kReserveBytes)
        return region;
    }
  }
  for (Region* region : gRegions) {
    if (region != nullptr && address - region->Base() < kReserveBytes) return region;
  }
  return nullptr;
#endif
}

std::string Region::Identity() const {
  std::string text = "region " + std::to_string(Base());
#ifndef __EMSCRIPTEN__
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* into = static_cast<std::string*>(data);
        *into += "; ";
        *into += info->dlpi_name != nullptr && info->dlpi_name[0] != 0 ? info->dlpi_name : "main";
        *into += " at " + std::to_string(info->dlpi_addr);
        // The build's own mark (a GNU build-id note) where the linker left one.
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_NOTE) continue;
          const auto* note = reinterpret_cast<const uint8_t*>(info->dlpi_addr + ph.p_vaddr);
          const uint8_t* end = note + ph.p_memsz;
          while (note + sizeof(ElfW(Nhdr)) <= end) {
            const auto* header = reinterpret_cast<const ElfW(Nhdr)*>(note);
            const uint8_t* name = note + sizeof(ElfW(Nhdr));
            const uint8_t* desc = name + (header->n_namesz + 3) / 4 * 4;
            if (header->n_type == NT_GNU_BUILD_ID && desc + header->n_descsz <= end) {
              static const char kHex[] = "0123456789abcdef";
              *into += " build ";
              for (size_t b = 0; b < header->n_descsz; ++b) {
                *into += kHex[desc[b] >> 4];
                *into += kHex[desc[b] & 15];
              }
            }
            note = desc + (header->n_descsz + 3) / 4 * 4;
          }
        }
        return 0;
      },
      &text);
#endif
  return text;
}

bool Region::SnapshotsWork() {
#if defined(__EMSCRIPTEN__) || defined(LEAPWICK_REGION_TSAN)
  return false;
#else
  return true;
#endif
}

Region* Region::Current() {
  return tCurrent;
}

Region::Scope::Scope(Region* region) : previous_(tCurrent) {
  tCurrent = region;
}
Region::Scope::~Scope() {
  tCurrent = previous_;
}
void Region::Scope::Enter(Region* region) {
  tCurrent = region;
}

bool Region::AtHomeAddress() const {
  return kFixedAddresses && Base() == kHomeAddress + size_t(index_) * kReserveBytes;
}

void* Region::Allocate(size_t size) {
  const size_t c = ClassOf(size);
  if (c >= kClasses) throw std::bad_alloc();
  Block* block;
  if (header_->freeHead[c] != 0) {
    block = reinterpret_cast<Block*>(heap_ + header_->freeHead[c]);
    UNPOISON(block, sizeof(Block) + ClassSize(c));
    header_->freeHead[c] = block->next;
  } else {
    const size_t need = sizeof(Block) + ClassSize(c);
    if (size_t(heapEnd_ - heap_) - header_->top < need) {
      static const char kLine[] = "leapwick: the handheld's memory is full\n";
      ssize_t ignored = write(2, kLine, sizeof kLine - 1);
      (void)ignored;
      throw std::bad_alloc();
    }
    block = reinterpret_cast<Block*>(heap_ + header_->top);
    header_->top += need;
    block->cls = uint32_t(c);
  }
  block->used = 1;
  block->next = 0;
  return block + 1;
}

void Region::Free(void* p) {
  Block* block = static_cast<Block*>(p) - 1;
  block->used = 0;
  block->next = header_->freeHead[block->cls];
  header_->freeHead[block->cls] = uint64_t(reinterpret_cast<uint8_t*>(block) - heap_);
  POISON(block + 1, ClassSize(block->cls));
}

size_t Region::HeapBytes() const {
  return header_->top;
}

int Region::AcquireStack() {
  for (size_t slot = 0; slot < kStackSlots; ++slot) {
    if (header_->stackLive[slot] != 0) continue;
    header_->stackLive[slot] = 1;
    return int(slot);
  }
  return -1;
}

void Region::ReleaseStack(int slot) {
  header_->stackLive[slot] = 0;
}

void* Region::StackBottom(int slot) const {
  return stacks_ + size_t(slot) * kSlotBytes + kPage;
}

int Region::SlotOf(const void* stackBottom) const {
  return int((static_cast<const uint8_t*>(stackBottom) - kPage - stacks_) / kSlotBytes);
}

bool Region::InGuardPage(const void* p) const {
  const auto* at = static_cast<const uint8_t*>(p);
  if (at < stacks_ || at >= stacks_ + kStackSlots * kSlotBytes) return false;
  return size_t(at - stacks_) % kSlotBytes < kPage;
}

void Region::NoteStackLive(int slot, const void* from) {
  header_->stackLive[slot] = reinterpret_cast<uintptr_t>(from);
}

void* Region::Statics() {
  if (header_->statics == 0) {
    Scope inside(this);
    header_->statics = reinterpret_cast<uintptr_t>(handheld_static::MakeBlock());
  }
  return reinterpret_cast<void*>(header_->statics);
}

namespace {

// The part of a stack a snapshot keeps, from a little below where its fiber suspended.
bool LivePart(uint64_t live, const uint8_t* bottom, const uint8_t** from, size_t* size) {
  if (live <= 1) return false;  // free, or taken by a fiber that has not run yet
  const uint8_t* top = bottom + Region::kStackBytes;
  auto* at = reinterpret_cast<const uint8_t*>(live);
  *from = at - bottom > ptrdiff_t(kStackMargin) ? at - kStackMargin : bottom;
  *size = size_t(top - *from);
  return true;
}

}  // namespace

// ASan sees the free blocks as poisoned again once a copy has read or written them whole.
void Region::PoisonFreeBlocks() const {
#ifdef LEAPWICK_REGION_ASAN
  for (size_t c = 0; c < kClasses; ++c) {
    for (uint64_t at = header_->freeHead[c]; at != 0;) {
      auto* block = reinterpret_cast<Block*>(heap_ + at);
      POISON(block + 1, ClassSize(c));
      at = block->next;
    }
  }
#endif
}

void Region::Snapshot(RegionImage* image) const {
  image->base = Base();
  image->heapBytes = header_->top;
  size_t total = header_->top;
  for (size_t slot = 0; slot < kStackSlots; ++slot) {
    const uint8_t* from;
    size_t size;
    if (LivePart(header_->stackLive[slot], static_cast<uint8_t*>(StackBottom(int(slot))), &from,
                 &size))
      total += size;
  }
  image->bytes.resize(total);
  uint8_t* out = image->bytes.data();
  UNPOISON(heap_, header_->top);
  std::memcpy(out, heap_, header_->top);
  out += header_->top;
  for (size_t slot = 0; slot < kStackSlots; ++slot) {
    const uint8_t* from;
    size_t size;
    if (!LivePart(header_->stackLive[slot], static_cast<uint8_t*>(StackBottom(int(slot))), &from,
                  &size))
      continue;
    UNPOISON(from, size);
    std::memcpy(out, from, size);
    out += size;
  }
  PoisonFreeBlocks();
}

bool Region::Restore(const RegionImage& image) {
  if (image.base != Base() || image.heapBytes < sizeof(Header)) return false;
  const size_t oldTop = header_->top;
  UNPOISON(heap_, oldTop > image.heapBytes ? oldTop : image.heapBytes);
  std::memcpy(heap_, image.bytes.data(), image.heapBytes);
  // Memory past the restored top is as a fresh heap's: what comes next finds it as it would.
  if (oldTop > image.heapBytes) std::memset(heap_ + image.heapBytes, 0, oldTop - image.heapBytes);
  const uint8_t* in = image.bytes.data() + image.heapBytes;
  for (size_t slot = 0; slot < kStackSlots; ++slot) {
    auto* bottom = static_cast<uint8_t*>(StackBottom(int(slot)));
    UNPOISON(bottom, kStackBytes);
    const uint8_t* from;
    size_t size;
    if (!LivePart(header_->stackLive[slot], bottom, &from, &size)) continue;
    std::memcpy(const_cast<uint8_t*>(from), in, size);
    in += size;
  }
  PoisonFreeBlocks();
  return true;
}

uint64_t Region::Hash() const {
  const Modules& modules = LoadedModules();
  const uintptr_t base = Base();
  Hasher hasher;
  auto normal = [&](uint64_t w) -> uint64_t {
    if (w - base < kReserveBytes) return (w - base) ^ 0xA5A5000000000000ull;
    if (w >= modules.low && w < modules.high) {
      for (size_t i = 0; i < modules.count; ++i) {
        if (w >= modules.list[i].low && w < modules.list[i].high)
          return (w - modules.list[i].low) ^ ((0x5A5Aull + i) << 48);
      }
    }
    return w;
  };
  auto word = [&](uint64_t w) { hasher.Word(normal(w)); };
  auto words = [&](const uint8_t* from, size_t size) {
    UNPOISON(from, size);
    for (size_t i = 0; i + 8 <= size; i += 8) {
      uint64_t w;
      std::memcpy(&w, from + i, 8);
      word(w);
    }
  };
  hasher.Word(header_->top);
  word(header_->statics);
  for (size_t slot = 0; slot < kStackSlots; ++slot) hasher.Word(header_->stackLive[slot] != 0);
  // Used blocks only: a free block holds whatever its last owner left.
  size_t at = (sizeof(Header) + 15) / 16 * 16;
  while (at < header_->top) {
    const auto* block = reinterpret_cast<const Block*>(heap_ + at);
    UNPOISON(block, sizeof(Block));
    const size_t size = ClassSize(block->cls);
    if (block->used != 0) {
      hasher.Word(at);
      words(reinterpret_cast<const uint8_t*>(block + 1), size);
    } else {
      POISON(block + 1, size);
    }
    at += sizeof(Block) + size;
  }
  // Not the stacks: their slots keep the upper halves of old addresses and whatever host code
  // left in a frame's padding, which nothing can turn into what they point at. What a thread
  // keeps there where it blocked shows in the heap and the device's records it acts on.
  return hasher.h;
}

}  // namespace device

// The process's allocation functions: the region of the device being stepped, else malloc.
namespace {

thread_local device::AllocationCounts tCounts;

void* AllocateAnywhere(size_t size) {
  ++tCounts.live;
  ++tCounts.made;
  if (device::Region* region = device::Region::Current()) {
#ifdef __EMSCRIPTEN__
    (void)region;
#else
    return region->Allocate(size);
#endif
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void FreeAnywhere(void* p) noexcept {
  if (p == nullptr) return;
  --tCounts.live;
  if (device::Region* region = device::Region::Containing(p)) {
    region->Free(p);
    return;
  }
  std::free(p);
}

void* AllocateAligned(size_t size, std::align_val_t align) {
  if (static_cast<size_t>(align) <= 16) return AllocateAnywhere(size);
  if (device::Region::Current() != nullptr && device::Region::SnapshotsWork()) {
    static const char kLine[] = "leapwick: an over-aligned allocation on the handheld\n";
    ssize_t ignored = write(2, kLine, sizeof kLine - 1);
    (void)ignored;
    std::abort();
  }
  const size_t a = static_cast<size_t>(align);
  if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
  throw std::bad_alloc();
}

}  // namespace

device::AllocationCounts device::ThisThreadAllocations() {
  return tCounts;
}

void* operator new(size_t size) {
  return AllocateAnywhere(size);
}
void* operator new[](size_t size) {
  return AllocateAnywhere(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return AllocateAnywhere(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  try {
    return AllocateAnywhere(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(size_t size, std::align_val_t align) {
  return AllocateAligned(size, align);
}
void* operator new[](size_t size, std::align_val_t align) {
  return AllocateAligned(size, align);
}
void operator delete(void* p) noexcept {
  FreeAnywhere(p);
}
void operator delete[](void* p) noexcept {
  FreeAnywhere(p);
}
void operator delete(void* p, size_t) noexcept {
  FreeAnywhere(p);
}
void operator delete[](void* p, size_t) noexcept {
  FreeAnywhere(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  FreeAnywhere(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  FreeAnywhere(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
  FreeAnywhere(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
  FreeAnywhere(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  FreeAnywhere(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  FreeAnywhere(p);
}
