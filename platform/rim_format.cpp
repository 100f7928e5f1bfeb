// RimFormat: the bounded printf-style formatting behind RimSprintf (%d, %s, %%, '-' and widths).
#include <cstdint>

#include "platform/rim.h"

namespace {

// Writes into the buffer without ever passing size - 1 characters; counts what was written.
class Output {
 public:
  Output(char* buffer, int32_t size) : buffer_(buffer), capacity_(size > 0 ? size - 1 : 0) {}
  void Put(char c) {
    if (length_ < capacity_) buffer_[length_++] = c;
  }
  void Pad(int32_t count) {
    for (int32_t i = 0; i < count && length_ < capacity_; ++i) Put(' ');
  }
  int32_t Finish() {
    if (buffer_ != nullptr && capacity_ >= 0) buffer_[length_] = '\0';
    return length_;
  }
  bool Full() const { return length_ >= capacity_; }

 private:
  char* buffer_;
  int32_t capacity_;
  int32_t length_ = 0;
};

constexpr int32_t kMaxWidth = 4096;  // widths beyond any buffer are cut, never overflow

}  // namespace

int32_t RimFormat(char* buffer, int32_t size, const char* format, const RimFormatValue* values,
                  int32_t valueCount) {
  if (buffer == nullptr || size <= 0) return 0;
  Output out(buffer, size);
  if (format == nullptr) return out.Finish();
  int32_t next = 0;
  const char* p = format;
  while (*p != '\0' && !out.Full()) {
    if (*p != '%') {
      out.Put(*p++);
      continue;
    }
    const char* start = p++;
    bool left = false;
    while (*p == '-') {
      left = true;
      ++p;
    }
    int32_t width = 0;
    while (*p >= '0' && *p <= '9') {
      width = width * 10 + (*p - '0');
      if (width > kMaxWidth) width = kMaxWidth;
      ++p;
    }
    const char conversion = *p;
    if (conversion == '\0') break;  // a lone '%' at the end prints nothing
    ++p;
    if (conversion == '%') {
      out.Put('%');
      continue;
    }
    if (conversion != 'd' && conversion != 's') {
      // Unknown conversion: print it as it stands, consume no value.
      for (const char* q = start; q < p; ++q) out.Put(*q);
      continue;
    }
    const RimFormatValue* value =
        (values != nullptr && next < valueCount) ? &values[next] : nullptr;
    if (value != nullptr) ++next;
    char digits[24];
    const char* text = "";
    int32_t length = 0;
    if (conversion == 'd' && value != nullptr && value->type == RimFormatValue::Type::Integer) {
      int64_t v = value->integer;
      uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
      char reversed[24];
      int32_t n = 0;
      do {
        reversed[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
      } while (magnitude != 0);
      if (v < 0) digits[length++] = '-';
      while (n > 0) digits[length++] = reversed[--n];
      text = digits;
    } else if (conversion == 's' && value != nullptr && value->type == RimFormatValue::Type::Text &&
               value->text != nullptr) {
      text = value->text;
      // Only as far as the buffer can hold: a long text is not walked to its end.
      while (text[length] != '\0' && length < size) ++length;
    } else {
      continue;  // no value, or one of the other kind: nothing at all, not even padding
    }
    const int32_t padding = width > length ? width - length : 0;
    if (!left) out.Pad(padding);
    for (int32_t i = 0; i < length; ++i) out.Put(text[i]);
    if (left) out.Pad(padding);
  }
  return out.Finish();
}
