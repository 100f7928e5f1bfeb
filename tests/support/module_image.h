// Fills a module header the way a linker lays one out for the loader: the signature, "RIM",
// version 1.2, and the entry, name and stack size as distances from their own fields.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/module.h"

inline void FillModuleHeader(RimHeader* header, void (*entry)(), const char* name,
                             const int32_t* stackSize) {
  header->signature = 0xFFFFFFFFu;
  std::memcpy(header->rim, "RIM", 4);
  header->entry = RimRelative(&header->entry, reinterpret_cast<const void*>(entry));
  const uint8_t version[4] = {1, 2, 0, 0};
  std::memcpy(header->version, version, 4);
  header->name = RimRelative(&header->name, name);
  header->stackSize = RimRelative(&header->stackSize, stackSize);
}
