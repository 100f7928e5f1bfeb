// The parameters of a terminal's CSI sequence (ESC [ ... final), as the progressive keyboard
// protocol uses them: fields split by ';', each field's parts by ':'. It writes a key as
// CSI code : shifted ; modifiers : event-type u, an arrow as CSI 1 ; modifiers : event-type C, and
// its answer to the query CSI ? u as CSI ? flags u.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the terminal said of a key. Without the protocol every press and every autorepeat is a
// Press, and nothing tells of a release.
enum class KeyPhase { Press, Repeat, Release };

class CsiParameters {
 public:
  // The modifier bits of ModifierBits.
  static constexpr int32_t kShift = 1;
  static constexpr int32_t kAlt = 2;
  static constexpr int32_t kControl = 4;
  static constexpr int32_t kCapsLock = 64;  // reported with every key as an event

  // `sequence` is the whole of it, from the Escape to the final byte.
  explicit CsiParameters(const std::string& sequence);

  // '<', '=', '>' or '?' right after the '[', else 0.
  char Marker() const { return marker_; }
  // The number at (field, part); `fallback` where it is missing or empty.
  int32_t Get(size_t field, size_t part, int32_t fallback) const;
  // The second field's first part less one: the modifiers held (kShift, kAlt, kControl, ...).
  int32_t ModifierBits() const { return std::max(0, Get(1, 0, 1) - 1); }
  // The second field's second part: 1 press (also when missing), 2 repeat, 3 release.
  KeyPhase Phase() const;

 private:
  char marker_ = 0;
  std::vector<std::vector<int32_t>> fields_;  // -1 for a missing number
};
