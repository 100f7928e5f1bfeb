// Reading the numbers of a CSI sequence.
#include "host/terminal/csi_parameters.h"

// Parses the sequence once into fields of parts, from which Get answers with a fallback for gaps
// and Phase reads the event type through Get.
CsiParameters::CsiParameters(const std::string& sequence) {
  size_t at = 2;
  if (at < sequence.size() && std::string("<=>?").find(sequence[at]) != std::string::npos) {
    marker_ = sequence[at++];
  }
  // A part is -1 until a digit arrives, so "1;:3" gives {1} and {-1, 3}.
  fields_.emplace_back(1, -1);
  for (; at + 1 < sequence.size(); ++at) {  // up to the final byte
    const char c = sequence[at];
    if (c == ';') {
      fields_.emplace_back(1, -1);
    } else if (c == ':') {
      fields_.back().push_back(-1);
    } else if (c >= '0' && c <= '9') {
      // Absurdly long numbers stop growing rather than overflow.
      int32_t& value = fields_.back().back();
      // The first digit replaces the -1; growth stops above 1000000, so no value exceeds 10000009.
      value = value < 0 ? c - '0' : value > 1000000 ? value : value * 10 + (c - '0');
    }
  }
}

int32_t CsiParameters::Get(size_t field, size_t part, int32_t fallback) const {
  if (field >= fields_.size() || part >= fields_[field].size() || fields_[field][part] < 0) {
    return fallback;
  }
  return fields_[field][part];
}

KeyPhase CsiParameters::Phase() const {
  // Unknown event types also count as Press.
  switch (Get(1, 1, 1)) {
    case 2:
      return KeyPhase::Repeat;
    case 3:
      return KeyPhase::Release;
    default:
      return KeyPhase::Press;
  }
}
