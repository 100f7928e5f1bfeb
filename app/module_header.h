// The module's dependency records, beside the RimHeader that platform/module.h declares.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/module.h"

// One dependency record: its own address, the library's version and 0 (the head), then the
// library's name, zero-filled to `Size` bytes. Address fields hold the distance from the field to
// its target, so a record's own address is held as 0.
#pragma pack(push, 1)
template <size_t Size>
struct RimDependency : RimDependencyHead {
  char name[Size - sizeof(RimDependencyHead)];
};
#pragma pack(pop)

// In .rimdep, one after the other, each on an 8-byte boundary: 24, 16 and 17 bytes.
extern RimDependency<24> _dDatabase;
extern RimDependency<16> _dUI32;
extern RimDependency<17> _dRibbon;
inline constexpr uint32_t kRimDependencyBytes = 24 + 16 + 17;
