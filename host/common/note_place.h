// Where a note goes over the handheld's picture so that it hides no play: on the large display
// over the banner the game draws along the foot of every frame, whole; on the small one, which
// has no banner and whose hero walks along its lower half, along the top, over the sky.
#pragma once

#include <cstdint>

#include "platform/device/device.h"

struct NotePlace {
  bool atTop = false;
  // The band of display pixels the note covers at least, centred (over the banner: all of it),
  // from the foot or the top; a longer note grows wider, a wrapped one taller.
  int32_t width = 0;
  int32_t rows = 0;
};

inline NotePlace NotePlaceOn(device::DeviceType type) {
  // The large display's banner: 93 x 11 pixels, centred along its foot.
  constexpr int32_t kBannerWidth = 93;
  constexpr int32_t kBannerRows = 11;
  if (type == device::DeviceType::Small) return {true, 0, 0};
  return {false, kBannerWidth, kBannerRows};
}
