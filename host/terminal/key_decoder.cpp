// Decoding of terminal input: control bytes, CSI and SS3 sequences, X10 and SGR mouse reports,
// and the progressive keyboard protocol's CSI u key events.
#include "host/terminal/key_decoder.h"

#include <cstdlib>
#include <utility>

namespace {

constexpr char kEsc = 0x1b;

TerminalKey Named(std::string name, KeyPhase phase = KeyPhase::Press) {
  TerminalKey key;
  key.name = std::move(name);
  key.phase = phase;
  return key;
}

// The modifier prefix of a key's name ("Ctrl+", "Alt+", "Shift+", in that order).
std::string ModifierNames(int32_t bits) {
  std::string names;
  if ((bits & CsiParameters::kControl) != 0) names += "Ctrl+";
  if ((bits & CsiParameters::kAlt) != 0) names += "Alt+";
  if ((bits & CsiParameters::kShift) != 0) names += "Shift+";
  return names;
}

// A mouse report's button code: the wheel and the left button are all the handheld has use for.
void DecodeMouseButton(int32_t code, bool press, std::vector<TerminalKey>* out) {
  if (!press) return;
  if ((code & 0x40) != 0) {  // wheel: 64 up, 65 down
    if ((code & 3) == 0) out->push_back(Named("Wheel Up"));
    if ((code & 3) == 1) out->push_back(Named("Wheel Down"));
    return;
  }
  if ((code & 0x20) != 0) return;  // motion
  if ((code & 3) == 0) out->push_back(Named("Left Button"));
}

// ESC [ N ~: the editing and function keys by their number.
const char* TildeKey(int32_t number) {
  switch (number) {
    case 1:
    case 7:
      return "Home";
    case 2:
      return "Insert";
    case 3:
      return "Delete";
    case 4:
    case 8:
      return "End";
    case 5:
      return "PageUp";
    case 6:
      return "PageDown";
    case 11:
      return "F1";
    case 12:
      return "F2";
    case 13:
      return "F3";
    case 14:
      return "F4";
    case 15:
      return "F5";
    case 17:
      return "F6";
    case 18:
      return "F7";
    case 19:
      return "F8";
    case 20:
      return "F9";
    case 21:
      return "F10";
    case 23:
      return "F11";
    case 24:
      return "F12";
    default:
      return nullptr;
  }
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
  if (pending_.size() == 1) out->push_back(Named("Escape"));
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
      if (pending_[1] == kEsc) out->push_back(Named("Escape"));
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
  // Arrows and the other named keys, with or without modifiers (ESC [ 1 ; 5 C), in application
  // mode (ESC O C), and the function keys of both kinds (ESC O P, ESC [ 1 5 ~); with the
  // protocol's event type after the modifiers (ESC [ 1 ; 1 : 3 C, a release).
  const CsiParameters parameters(sequence);
  const bool csi = sequence[1] == '[';
  const std::string modifiers = csi ? ModifierNames(parameters.ModifierBits()) : std::string();
  const KeyPhase phase = csi ? parameters.Phase() : KeyPhase::Press;
  if (phase != KeyPhase::Press) reportsReleases_ = true;
  bool arrow = false;
  const char* name = nullptr;
  switch (final) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
      name = final == 'A' ? "Up" : final == 'B' ? "Down" : final == 'C' ? "Right" : "Left";
      arrow = true;
      break;
    case 'H':
      name = "Home";
      break;
    case 'F':
      name = "End";
      break;
    case 'P':
      name = "F1";
      break;
    case 'Q':
      name = "F2";
      break;
    case 'R':
      name = "F3";
      break;
    case 'S':
      name = "F4";
      break;
    case 'Z':
      if (sequence[1] == '[') name = "Shift+Tab";
      break;
    case 'M':
      if (sequence[1] == 'O') name = "Return";  // keypad Enter
      break;
    case 'O':
      // A focus report: the window lost the focus (ESC [ O).
      if (csi && sequence.size() == 3) name = kFocusLost;
      break;
    case 'u':
      if (parameters.Marker() == '?') {
        // The answer to the protocol's query: the flags in force, 2 being "report event types".
        reportsReleases_ = (parameters.Get(0, 0, 0) & 2) != 0;
      } else if (parameters.Marker() == 0) {
        DecodeProtocolKey(parameters.Get(0, 0, 0), parameters.Get(0, 1, 0),
                          parameters.ModifierBits(), phase, out);
      }
      return;
    case '~':
      if (sequence[1] == '[') name = TildeKey(std::atoi(sequence.c_str() + 2));
      break;
    default:
      break;
  }
  if (name == nullptr || (!arrow && phase == KeyPhase::Release)) return;
  out->push_back(Named(modifiers + name, arrow ? phase : KeyPhase::Press));
}

void KeyDecoder::DecodeProtocolKey(int32_t code, int32_t shifted, int32_t modifierBits,
                                   KeyPhase phase, std::vector<TerminalKey>* out) {
  // The keypad's arrows and Enter, which the protocol reports apart from the others.
  static constexpr int32_t kKeypadEnter = 57414;
  static constexpr int32_t kKeypadLeft = 57417;  // then right, up, down
  static constexpr const char* kKeypadArrows[] = {"Left", "Right", "Up", "Down"};
  const std::string modifiers = ModifierNames(modifierBits);
  if (code >= kKeypadLeft && code < kKeypadLeft + 4) {
    out->push_back(Named(modifiers + kKeypadArrows[code - kKeypadLeft], phase));
    return;
  }
  if (phase == KeyPhase::Release) return;  // only a held arrow's end matters
  // The keyboard protocol numbers a key by its character: Escape, Return, Delete, Backspace, Tab.
  switch (code) {
    case '\x1b':
      out->push_back(Named(modifiers + "Escape"));
      return;
    case '\r':
    case kKeypadEnter:
      out->push_back(Named(modifiers + "Return"));
      return;
    case '\x7f':
    case '\b':
      out->push_back(Named(modifiers + "Backspace"));
      return;
    case '\t':
      out->push_back(Named(modifiers + "Tab"));
      return;
    case ' ':
      out->push_back(Named(modifiers + "Space"));
      return;
    default:
      break;
  }
  // The keypad's digits and signs, which every key as an event reports by number: 0-9, then
  // . / * - +, then =.
  static constexpr int32_t kKeypadZero = 57399;
  static constexpr char kKeypadText[] = "0123456789./*-+";
  static constexpr int32_t kKeypadEqual = 57415;
  if (code >= kKeypadZero && code < kKeypadZero + int32_t(sizeof kKeypadText) - 1) {
    code = kKeypadText[code - kKeypadZero];
  } else if (code == kKeypadEqual) {
    code = '=';
  }
  if (code <= 0x20 || code >= 0x7f) return;  // function keys, modifier keys alone and the like
  // Letters are named as their control bytes and text name them: Ctrl with the capital, Alt
  // not at all (as ESC x is read), Shift as the capital (or, with Caps Lock, the small letter).
  const bool letter = (code | 0x20) >= 'a' && (code | 0x20) <= 'z';
  if ((modifierBits & CsiParameters::kControl) != 0) {
    if (letter) out->push_back(Named(std::string("Ctrl+") + char(code & ~0x20)));
    return;
  }
  const bool shift = (modifierBits & CsiParameters::kShift) != 0;
  if (letter) {
    const bool capsLock = (modifierBits & CsiParameters::kCapsLock) != 0;
    if (shift != capsLock) code &= ~0x20;
  } else if (shift && shifted > 0x20 && shifted < 0x7f) {
    code = shifted;  // the character Shift makes of it on this layout ("!" from "1")
  }
  out->push_back(Named(std::string(1, char(code))));
}

void KeyDecoder::DecodeByte(uint8_t byte, std::vector<TerminalKey>* out) {
  switch (byte) {
    case '\r':
    case '\n':
      out->push_back(Named("Return"));
      return;
    case 0x7f:
    case 0x08:
      out->push_back(Named("Backspace"));
      return;
    case '\t':
      out->push_back(Named("Tab"));
      return;
    case ' ':
      out->push_back(Named("Space"));
      return;
    default:
      break;
  }
  if (byte >= 0x01 && byte <= 0x1a) {
    out->push_back(Named(std::string("Ctrl+") + char('A' + byte - 1)));
  } else if (byte > 0x20 && byte < 0x7f) {
    out->push_back(Named(std::string(1, char(byte))));
  }
  // Other control bytes and non-ASCII text have no key of the handheld.
}
