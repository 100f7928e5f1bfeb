// Cleaning outside text for error messages.
#include "host/common/excerpt.h"

std::string PrintableText(std::string_view text) {
  std::string out(text);
  // A control byte could start an escape sequence that repaints the terminal; a byte of 128 or
  // more may be one too (0x9B is CSI) or half of a character.
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte >= 127) c = '?';
  }
  return out;
}

std::string Excerpt(std::string_view text) {
  // Appended piece by piece: GCC 12 warns, wrongly, of an overlapping copy in "'" + string.
  std::string out = "'";
  out += PrintableText(text.substr(0, kExcerptLength));
  out += text.size() > kExcerptLength ? "...'" : "'";
  return out;
}
