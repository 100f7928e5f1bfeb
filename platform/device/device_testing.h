// For the platform's own tests: the device core behind a Device, which no host may reach (the
// layer check lets hosts include device.h and stored_records.h only).
#pragma once

#include "platform/device/device.h"
#include "platform/device/device_impl.h"

namespace device {

inline DeviceImpl& ImplForTests(Device& device) {
  return *device.impl_;
}

}  // namespace device
