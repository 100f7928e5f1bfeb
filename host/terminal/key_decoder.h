// Terminal input bytes to the keys they stand for: characters, control keys, arrow, function-key
// and mouse sequences, the progressive keyboard protocol's key events (press, repeat, release)
// and its answer to the query whether it is on, and a lone Escape told apart from the start of
// a sequence by a short wait. What a key does is the key table's business
// (host/config/key_bindings.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/terminal/csi_parameters.h"

struct TerminalKey {
  // The key as the key file's [terminal] section names it: "Right", "Ctrl+Up", "F1", "Ctrl+Q",
  // "Return", "Space", "Wheel Up", "Left Button", or the printable character itself; or
  // kFocusLost.
  std::string name;
  // Only the arrows are ever Repeat or Release: other keys' repeats are presses, as a terminal
  // without the protocol sends them, and their releases are dropped.
  KeyPhase phase = KeyPhase::Press;
};

// The terminal's window lost the focus (a focus report): no key is held any more.
inline constexpr const char kFocusLost[] = "Focus Lost";

class KeyDecoder {
 public:
  // How long a lone Escape waits for the rest of a sequence before it counts as the Escape key.
  static constexpr int64_t kEscapeWaitMs = 30;

  // Bytes that arrived at `nowMs` (any clock that does not go back).
  void Feed(const char* data, size_t size, int64_t nowMs, std::vector<TerminalKey>* out);
  // With no new bytes: a lone Escape whose wait has run out becomes the Escape key, and an
  // unfinished sequence is dropped.
  void Flush(int64_t nowMs, std::vector<TerminalKey>* out);
  // When Flush has something to decide; -1 when nothing waits.
  int64_t Deadline() const { return pending_.empty() ? -1 : pendingSinceMs_ + kEscapeWaitMs; }
  // True once the terminal showed that it reports key releases: it answered the protocol's
  // query with the event-types flag on, or sent a repeat or a release event.
  bool ReportsReleases() const { return reportsReleases_; }

 private:
  // Decodes pending_ as far as it can; stops at an unfinished escape sequence.
  void Decode(std::vector<TerminalKey>* out);
  // Length of the escape sequence at the start of pending_, 0 when it is not finished yet.
  size_t SequenceLength() const;
  void DecodeSequence(const std::string& sequence, std::vector<TerminalKey>* out);
  void DecodeByte(uint8_t byte, std::vector<TerminalKey>* out);

  // A key of the protocol (CSI code : shifted ; modifiers : event-type u); `shifted` is the
  // character Shift makes of the key, 0 when the terminal does not say.
  void DecodeProtocolKey(int32_t code, int32_t shifted, int32_t modifierBits, KeyPhase phase,
                         std::vector<TerminalKey>* out);

  std::string pending_;
  int64_t pendingSinceMs_ = 0;
  bool reportsReleases_ = false;
};
