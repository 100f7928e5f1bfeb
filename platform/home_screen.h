// The home screen: the registered applications' icons in a row with the highlighted one's name.
// It runs on a device thread of its own; a click brings the highlighted application to the front.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/device/device_impl.h"
#include "platform/rim.h"

namespace home {

class HomeScreen {
 public:
  // One message: the id of the application to bring to the front, or 0.
  int32_t HandleInput(const Message& message, const std::vector<device::ApplicationInfo>& apps);
  void Paint(Bitmap* surface, const std::vector<device::ApplicationInfo>& apps) const;
  int32_t Highlight() const { return highlight_; }  // index into the applications

 private:
  int32_t highlight_ = 0;
};

// The home screen thread's body: draws, takes messages, opens applications; never returns.
void HomeScreenMain();

}  // namespace home
