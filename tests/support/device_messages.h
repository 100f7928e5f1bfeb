// The messages the device posts for a wheel event or a key, and for timer 1, for tests that hand
// messages to the UI or the game directly.
#pragma once

#include <cstdint>

#include "platform/rim.h"

inline Message Keypad(int32_t event, int32_t character = 0) {
  Message m;
  m.device = kDeviceKeypad;
  m.event = event;
  m.subMessage = character;
  return m;
}

inline Message Tick() {
  Message m;
  m.device = kDeviceTimer;
  m.event = kEventTimerExpired;
  m.subMessage = 1;
  return m;
}
