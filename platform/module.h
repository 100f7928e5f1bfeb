// The module header and dependency records through which the loader finds a module's entry.
// The handheld keeps 32-bit addresses in them; on a 64-bit host each address field holds the
// distance from the field itself to its target, so the layout keeps its order and its sizes.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct RimHeader {
  uint32_t signature;     // 0xFFFFFFFF
  char rim[4];            // "RIM\0"
  int32_t entry;          // -> the application entry (void (*)())
  uint8_t version[4];     // 1, 2, 0, 0
  int32_t name;           // -> NUL-terminated application name
  int32_t stackSize;      // -> 32-bit stack size
};
#pragma pack(pop)
static_assert(sizeof(RimHeader) == 24);

// Address held in a field as the distance from the field to its target.
inline int32_t RimRelative(const void* field, const void* target) {
  return static_cast<int32_t>(reinterpret_cast<const char*>(target) -
                              reinterpret_cast<const char*>(field));
}
inline const void* RimResolve(const int32_t* field) {
  return reinterpret_cast<const char*>(field) + *field;
}

// The header the game module exports; a host hands its address to the device, whose loader checks
// it and starts the entry it names.
extern RimHeader RimModuleHeader;
