// The handheld's memory: one region a device owns that holds every byte of its state (the
// fibers' stacks, every allocation made while it runs, the handheld's globals), so that a
// snapshot is the region's used bytes and a restore puts them back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace device {

// The bytes of a region at one moment: its heap up to the top and the live part of each stack.
struct RegionImage {
  std::vector<uint8_t> bytes;
  uintptr_t base = 0;  // the region it was taken from: it restores only there
  size_t heapBytes = 0;
};

class Region {
 public:
  static constexpr size_t kStackSlots = 48;
  static constexpr size_t kStackBytes = 256 * 1024;  // as Fiber::kStackBytes
  static constexpr size_t kReserveBytes = size_t(1) << 30;

  // A region of its own, at the same address in every process where that address is free (the
  // first region of a process; sanitizer builds take what the kernel gives). Null when the
  // address space is exhausted.
  static Region* Create();
  static void Destroy(Region* region);
  // The region that holds `p`, null for memory outside every region.
  static Region* Containing(const void* p);
  // The region allocations go to on this OS thread (a device being stepped), null for the
  // process's own heap.
  static Region* Current();
  // Whether restores are exact here: natively yes. On the page the fibers' stacks lie outside,
  // and under TSan each fiber's calls are followed on a shadow stack of TSan's own, which a
  // restore cannot put back: those restore by replaying the input log instead.
  static bool SnapshotsWork();

  // Allocations of this OS thread go to `region` (null: the process's heap) for its lifetime.
  class Scope {
   public:
    explicit Scope(Region* region);
    ~Scope();
    // Sets this OS thread's region without a scope (for scopes of their own that keep the old).
    static void Enter(Region* region);
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    Region* previous_;
  };

  uintptr_t Base() const { return reinterpret_cast<uintptr_t>(this); }
  // Whether it sits where the first region of every process of this build sits.
  bool AtHomeAddress() const;

  void* Allocate(size_t size);  // 16-byte aligned; throws std::bad_alloc when full
  void Free(void* p);
  size_t HeapBytes() const;  // up to the top, free blocks included

  // A fiber stack of kStackBytes with a guard page below it; -1 when every slot is taken.
  int AcquireStack();
  void ReleaseStack(int slot);
  void* StackBottom(int slot) const;
  int SlotOf(const void* stackBottom) const;
  // Whether `p` lies in the guard page below one of its stacks (for the fault handler).
  bool InGuardPage(const void* p) const;
  // A suspended fiber's stack is live from `from` up: only that part is kept in a snapshot.
  void NoteStackLive(int slot, const void* from);

  // The block of the handheld's globals (see platform/handheld_static.h), made at the first ask.
  void* Statics();
  // What the host keeps beside the region (its logs, its files): never part of a snapshot.
  void* user = nullptr;

  // What a snapshot's raw addresses need to mean the same in another process: the program's
  // build, where every loaded module lies, and where this region lies. Equal texts: a snapshot
  // stored by one process restores in the other.
  std::string Identity() const;

  void Snapshot(RegionImage* image) const;
  // False when `image` is of another region.
  bool Restore(const RegionImage& image);
  // A hash of the used heap blocks (the device's records, the game's objects, the globals) and
  // which stacks are in use, every address turned into what it points at (an offset in this
  // region or in a loaded module), so that the same history gives the same hash in any process
  // of this build.
  uint64_t Hash() const;

  struct Header;

 private:
  Region() = default;
  void PoisonFreeBlocks() const;
  Header* header_ = nullptr;  // at the heap's start: part of every snapshot
  uint8_t* heap_ = nullptr;
  uint8_t* heapEnd_ = nullptr;
  uint8_t* stacks_ = nullptr;
  int index_ = -1;
};

// What this OS thread has allocated through operator new and freed again, for tests that count.
struct AllocationCounts {
  int64_t live = 0;  // allocated and not yet freed here
  int64_t made = 0;
};
AllocationCounts ThisThreadAllocations();

// Whatever this OS thread allocates goes to the process's heap for its lifetime: the host's own
// records touched from inside a step (its logs, its file buffers).
class OutsideRegion {
 public:
  OutsideRegion() : scope_(nullptr) {}

 private:
  Region::Scope scope_;
};

}  // namespace device
