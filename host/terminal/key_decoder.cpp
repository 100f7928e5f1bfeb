// Decoding of terminal input: control bytes, CSI and SS3 sequences, X10 and SGR mouse reports.
#include "host/terminal/key_decoder.h"

#include <cstdlib>

namespace {

constexpr char kEsc = 0x1b;

TerminalKey Input(device::InputKind kind, int32_t character = 0) {
  TerminalKey key;
  key.event.kind = kind;
  key.event.character = character;
  return key;
}

TerminalKey Command(TerminalCommand command) {
  TerminalKey key;
  key.command = command;
  return key;
}

// A mouse report's button code: the wheel and the left button are all the handheld has use for.
void DecodeMouseButton(int32_t code, bool press, std::vector<TerminalKey>* out) {
  if (!press) return;
  if ((code & 0x40) != 0) {  // wheel: 64 up, 65 down
    if ((code & 3) == 0) out->push_back(Input(device::InputKind::RollUp));
    if ((code & 3) == 1) out->push_back(Input(device::InputKind::RollDown));
    return;
  }
  if ((code & 0x20) != 0) return;  // motion
  if ((code & 3) == 0) out->push_back(Input(device::InputKind::Click));
}

}  // namespace

void KeyDecoder::Feed(const char* data, size_t size, int64_t nowMs, std::vector<TerminalKey>* out) {
  if (size == 0) return;
  if (pending_.empty()) pendingSinceMs_ = nowMs;
  pending_.append(data, size);
  Decode(out);
  if (!pending_.empty()) pendingSinceMs_ = nowMs;
}

void KeyDecoder::Flush(int64_t nowMs, std::vector<TerminalKey>* out) {
  if (pending_.empty() || nowMs < Deadline()) return;
  // Only an escape sequence can be left waiting; a lone Escape byte is the key itself.
  if (pending_.size() == 1) out->push_back(Input(device::InputKind::Key, 27));
  pending_.clear();
}

size_t KeyDecoder::SequenceLength() const {
  // pending_[0] is Escape.
  if (pending_.size() < 2) return 0;
  const char second = pending_[1];
  if (second == 'O') return pending_.size() >= 3 ? 3 : 0;  // SS3: one final byte
  if (second != '[') return 1;                             // Escape followed by something else
  if (pending_.size() >= 3 && pending_[2] == 'M') {        // X10 mouse: three raw bytes follow
    return pending_.size() >= 6 ? 6 : 0;
  }
  for (size_t i = 2; i < pending_.size(); ++i) {
    const auto c = static_cast<unsigned char>(pending_[i]);
    if (c >= 0x40 && c <= 0x7e) return i + 1;  // the final byte
    if (c < 0x20 || c > 0x3f) return i;        // not part of a sequence: end it before this byte
  }
  return 0;
}

void KeyDecoder::Decode(std::vector<TerminalKey>* out) {
  size_t start = 0;
  while (start < pending_.size()) {
    if (pending_[start] != kEsc) {
      DecodeByte(static_cast<uint8_t>(pending_[start]), out);
      ++start;
      continue;
    }
    pending_.erase(0, start);
    start = 0;
    const size_t length = SequenceLength();
    if (length == 0) return;  // wait for the rest (or for Flush)
    if (length == 1) {
      // Escape then a plain byte. A second Escape starts a sequence of its own; the first is the
      // key. Anything else is Alt with a key, which the handheld reads as the key.
      if (pending_[1] == kEsc) out->push_back(Input(device::InputKind::Key, 27));
      start = 1;
      continue;
    }
    DecodeSequence(pending_.substr(0, length), out);
    start = length;
  }
  pending_.erase(0, start);
}

void KeyDecoder::DecodeSequence(const std::string& sequence, std::vector<TerminalKey>* out) {
  const char final = sequence.back();
  if (sequence[1] == '[' && sequence.size() == 6 && sequence[2] == 'M') {
    DecodeMouseButton(static_cast<uint8_t>(sequence[3]) - 32, true, out);
    return;
  }
  if (sequence[1] == '[' && sequence.size() > 3 && sequence[2] == '<' &&
      (final == 'M' || final == 'm')) {
    DecodeMouseButton(std::atoi(sequence.c_str() + 3), final == 'M', out);
    return;
  }
  // Arrows, with or without modifiers (ESC [ 1 ; 5 C) and in application mode (ESC O C).
  switch (final) {
    case 'A':
    case 'D':
      out->push_back(Input(device::InputKind::RollUp));
      return;
    case 'B':
    case 'C':
      out->push_back(Input(device::InputKind::RollDown));
      return;
    case 'M':
      if (sequence[1] == 'O') out->push_back(Input(device::InputKind::Click));  // keypad Enter
      return;
    default:
      return;  // function keys and the like mean nothing to the handheld
  }
}

void KeyDecoder::DecodeByte(uint8_t byte, std::vector<TerminalKey>* out) {
  switch (byte) {
    case 0x03:  // Ctrl-C
    case 0x11:  // Ctrl-Q
      out->push_back(Command(TerminalCommand::Quit));
      return;
    case 0x1a:  // Ctrl-Z
      out->push_back(Command(TerminalCommand::Suspend));
      return;
    case 0x0f:  // Ctrl-O
      out->push_back(Input(device::InputKind::Home));
      return;
    case '\r':
    case '\n':
      out->push_back(Input(device::InputKind::Click));
      return;
    case 0x7f:
    case 0x08:
      out->push_back(Input(device::InputKind::Key, 8));
      return;
    default:
      if (byte >= 0x20 && byte < 0x7f) out->push_back(Input(device::InputKind::Key, byte));
      return;  // other control bytes and non-ASCII text have no handheld key
  }
}
