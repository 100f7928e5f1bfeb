// The session file's format: what is written reads back the same, and nothing damaged is taken.
#include "host/session/session_log.h"

#include <gtest/gtest.h>

namespace {

SessionLog Sample() {
  SessionLog log;
  log.type = device::DeviceType::Small;
  log.startOnHome = true;
  log.startTick = 40;
  log.databases = {{"LeapwickOptions", {1, 2, 3, 250}}, {"Other", {}}};
  device::InputEvent key;
  key.kind = device::InputKind::Key;
  key.character = 27;
  device::InputEvent down;
  down.kind = device::InputKind::RollDown;
  log.inputs = {{50, down, false}, {50, key, true}, {1'000'000, key, false}};
  log.tick = 1'000'200;
  return log;
}

TEST(SessionLog, WhatIsWrittenReadsBackTheSame) {
  const SessionLog log = Sample();
  SessionLog back;
  std::string why;
  ASSERT_TRUE(DecodeSession(EncodeSession(log), &back, &why)) << why;
  EXPECT_EQ(back, log);
  ASSERT_TRUE(DecodeSession(EncodeSession(SessionLog{}), &back, &why)) << why;
  EXPECT_EQ(back, SessionLog{});
}

TEST(SessionLog, EveryCutAndEveryFlippedBitIsRefused) {
  const std::vector<uint8_t> bytes = EncodeSession(Sample());
  SessionLog back;
  std::string why;
  for (size_t length = 0; length < bytes.size(); ++length) {
    EXPECT_FALSE(
        DecodeSession({bytes.begin(), bytes.begin() + std::ptrdiff_t(length)}, &back, &why))
        << "cut to " << length;
  }
  for (size_t at = 0; at < bytes.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      std::vector<uint8_t> flipped = bytes;
      flipped[at] ^= uint8_t(1 << bit);
      EXPECT_FALSE(DecodeSession(flipped, &back, &why)) << "byte " << at << " bit " << bit;
    }
  }
}

}  // namespace
