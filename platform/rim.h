// RIM OS services: messages, timers, threads, sleeping, the speaker, the display and formatting.
// The game reaches the operating system through these calls only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

#include "platform/column_pixels.h"
#include "platform/run_mark.h"

// One message of a thread's queue: seven 32-bit words.
struct Message {
  int32_t device = 0;      // 2 keyboard and thumb wheel, 4 timer, 42 leave play
  int32_t event = 0;       // device 2: 513 key down, 516 click, 518 roll up, 519 roll down
  int32_t subMessage = 0;  // key down: the character code
  int32_t data[4] = {};
};
static_assert(sizeof(Message) == 28);

enum : int32_t {
  kDeviceKeypad = 2,
  kDeviceTimer = 4,
  kDeviceLeavePlay = 42,
  kEventKeyDown = 513,
  kEventWheelClick = 516,
  kEventWheelUp = 518,
  kEventWheelDown = 519,
  kEventTimerExpired = 1,
};

// Raster-operation codes: the new pixel is bit (2*S + D) of the code.
enum : int32_t {
  kRopWhite = 0,
  kRopMask = 2,    // D and not S
  kRopCopy = 12,   // S
  kRopImage = 14,  // S or D
  kRopBlack = 15,
};

// The picture descriptor. Pixels are column-major, ceil(height/8) bytes a column, bit 0 the top
// pixel of its byte, a set bit black. As on the handheld, format, width and height sit at bytes 0,
// 2 and 4; where the handheld keeps a 32-bit address at byte 6, a 64-bit host cannot, so the
// descriptor holds a host-width address from byte 8 instead. An address, unlike a distance to the
// pixels or a handle into a table, stays right for every copy and wherever a descriptor lives, has
// nothing to register or release, and costs a raster operation a single load.
struct Bitmap {
  uint8_t format = 1;
  uint8_t unused = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t reserved = 0;  // bytes 6 and 7: kept 0, so that every byte of a descriptor is defined

  constexpr Bitmap() = default;
  // Constant pictures are described too; only a descriptor over writable pixels may be drawn on.
  constexpr Bitmap(uint16_t w, uint16_t h, const uint8_t* pixels)
      : width(w), height(h), data_(const_cast<uint8_t*>(pixels)) {}

  constexpr uint8_t* Data() const { return data_; }
  constexpr void SetData(const uint8_t* pixels) { data_ = const_cast<uint8_t*>(pixels); }
  constexpr int32_t BytesPerColumn() const { return ColumnBytes(height); }
  constexpr int32_t ByteSize() const { return BytesPerColumn() * width; }

 private:
  uint8_t* data_ = nullptr;
};
static_assert(sizeof(Bitmap) == 8 + sizeof(uint8_t*) && alignof(Bitmap) == alignof(uint8_t*));
static_assert(std::is_trivially_copyable_v<Bitmap>);

// Display configuration record (LcdGetConfig): the display width is the 16-bit field at byte 4.
struct LcdConfig {
  uint8_t reserved[4] = {};
  uint16_t width = 0;
  uint16_t height = 0;
};
static_assert(sizeof(LcdConfig) == 8);

// Device information record (RimGetDeviceInfo): byte 0 is the device type.
struct DeviceInfo {
  uint8_t deviceType = 0;  // 1: 132 x 65 display, 3: 160 x 160 display
  uint8_t rest[63] = {};
};
static_assert(sizeof(DeviceInfo) == 64);

// Process naming record (RimSetPID).
struct PidRecord {
  const char* name = nullptr;
  int32_t flags = 0;
  int32_t reserved = 0;
};

// A font record in the UI library's font format: 8-pixel-high glyphs side by side in one strip.
struct FontRecord {
  uint16_t firstChar = 0;
  uint8_t lastChar = 0;
  uint8_t cellWidth = 0;  // metric bytes, in order
  uint8_t glyphRows = 0;
  uint8_t lineHeight = 0;
  const uint8_t* glyphStrip = nullptr;     // one byte a column, bit 0 the top row
  const uint16_t* glyphOffsets = nullptr;  // lastChar - firstChar + 2 column offsets
};

using RimThreadFunction = void (*)();

// Waits for the calling thread's next message and fills the record.
void RimGetMessage(Message* message);
// Timer `id` sends device 4, event 1 every `period` ticks; `repeat` 1 repeats until killed.
int32_t RimSetTimer(int32_t id, int32_t period, int32_t repeat);
void RimKillTimer(int32_t id);
// Runs `function` on a new thread; the thread ends when it returns. Returns a thread id.
int32_t RimCreateThread(RimThreadFunction function, int32_t stackSize);
[[noreturn]] void RimTerminateThread();
// A word of the calling thread's own, 0 when the thread starts: what code would otherwise keep
// per thread (the threads share one OS thread). Outside a thread, one word shared by all callers.
uint32_t* RimThreadWord();
void RimTaskYield();
void RimSleep(int32_t ticks);
// Sounds a tone for `length` milliseconds and blocks the caller meanwhile; volume and duty in %.
void RimSpeakerBeep(int32_t frequency, int32_t length, int32_t volume, int32_t duty);
void RimSetPID(const PidRecord* record);
void RimGetDeviceInfo(DeviceInfo* info);

// Where a player's run stands, told by the application to whoever watches the handheld (a host
// timing runs): the handheld itself does nothing with it, and it takes no time. `level` is the
// level the run started at (Start), was completed (LevelDone), or ended in.
void RimMarkRun(RunMark mark, int32_t level);

void LcdGetConfig(LcdConfig* config);
void LcdClearDisplay();
// Applies `code` over a width x height rectangle; `source` may be null for codes 0 and 15.
// Coordinates may be negative or run past the edges: only pixels inside `destination` change.
void LcdRasterOp(int32_t code, int32_t width, int32_t height, const Bitmap* source, int32_t sourceX,
                 int32_t sourceY, Bitmap* destination, int32_t destinationX, int32_t destinationY);
void LcdCopyBitmapToDisplay(const Bitmap* bitmap, int32_t x, int32_t y);
void LcdPutStringXY(int32_t x, int32_t y, const char* text, int32_t length, int32_t flags);
int32_t LcdGetStringWidth(const char* text, int32_t length, int32_t font);
int32_t LcdGetFontHeight(int32_t font);

int16_t DbFirstRec(int16_t handle);

// One value for RimSprintf: an integer for %d, a text for %s.
struct RimFormatValue {
  enum class Type : uint8_t { Integer, Text };
  Type type;
  int64_t integer = 0;
  const char* text = nullptr;
  RimFormatValue(int v) : type(Type::Integer), integer(v) {}       // NOLINT: implicit by design
  RimFormatValue(long v) : type(Type::Integer), integer(v) {}      // NOLINT
  RimFormatValue(unsigned v) : type(Type::Integer), integer(v) {}  // NOLINT
  RimFormatValue(const char* v) : type(Type::Text), text(v) {}     // NOLINT
  RimFormatValue(char* v) : type(Type::Text), text(v) {}           // NOLINT
};

// Bounded printf-style formatting: %d, %s, %%, the '-' flag and field widths. The result is always
// NUL-terminated within `size` bytes; a conversion without a value or of the wrong kind prints
// nothing. Returns the number of characters written, without the terminator.
int32_t RimFormat(char* buffer, int32_t size, const char* format, const RimFormatValue* values,
                  int32_t valueCount);

template <typename... Values>
int32_t RimSprintf(char* buffer, int32_t size, const char* format, const Values&... values) {
  const RimFormatValue list[sizeof...(Values) + 1] = {RimFormatValue(values)..., RimFormatValue(0)};
  return RimFormat(buffer, size, format, list, static_cast<int32_t>(sizeof...(Values)));
}
