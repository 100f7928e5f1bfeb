// The module header and dependency records through which the loader finds a module's entry.
// The handheld keeps 32-bit addresses in them; on a 64-bit host each address field holds the
// distance from the field itself to its target, so the layout keeps its order and its sizes.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct RimHeader {
  uint32_t signature;  // 0xFFFFFFFF
  char rim[4];         // "RIM\0"
  int32_t entry;       // -> the application entry (void (*)())
  uint8_t version[4];  // 1, 2, 0, 0
  int32_t name;        // -> NUL-terminated application name
  int32_t stackSize;   // -> 32-bit stack size
};
#pragma pack(pop)
static_assert(sizeof(RimHeader) == 24);

// Address held in a field as the distance from the field to its target.
// Integer arithmetic on the two addresses, not pointer arithmetic: a field and its target are
// different objects, so subtracting or offsetting their pointers would be undefined; converting
// pointers to integers and back is defined by every compiler the project builds with.
inline int32_t RimRelative(const void* field, const void* target) {
  return static_cast<int32_t>(reinterpret_cast<uintptr_t>(target) -
                              reinterpret_cast<uintptr_t>(field));
}
inline const void* RimResolve(const int32_t* field) {
  const auto distance = static_cast<uintptr_t>(static_cast<intptr_t>(*field));
  return reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(field) + distance);
}

// The header the game module exports; a host hands its address to the device, whose loader checks
// it and starts the entry it names.
extern RimHeader RimModuleHeader;

// A dependency record: the library a module was built against and its version. In a module's
// dependency section the records lie one after the other, each on an 8-byte boundary and
// zero-filled up to the next; the last is not padded.
#pragma pack(push, 1)
struct RimDependencyHead {
  int32_t self;       // -> the record itself
  uint32_t version;   // little-endian; 0x00020113 Database, 0x0002010F UI32, 0x00020111 Ribbon
  uint16_t reserved;  // 0
  // The library's name follows, NUL-terminated: "Database", "UI32", "Ribbon".
};
#pragma pack(pop)
static_assert(sizeof(RimDependencyHead) == 10);

// The libraries this platform provides, with their versions. A module may depend on the same
// major version (the upper 16 bits) at this version or below.
inline constexpr uint32_t kRimDatabaseVersion = 0x00020113;
inline constexpr uint32_t kRimUi32Version = 0x0002010F;
inline constexpr uint32_t kRimRibbonVersion = 0x00020111;

// Hands the module's dependency records (`size` bytes from `records`, laid out as in the
// section) to the loader, which checks them when the module with `header` is loaded; a module
// that declares none is loaded unchecked. A compiler may place separately defined records in any
// order, so a module whose records are separate objects declares each one with its own call.
// Meant for the module's own static initialisation (it returns true, so it can initialise a
// constant), before a host powers the device on.
bool RimDeclareDependencies(const RimHeader* header, const void* records, uint32_t size);
