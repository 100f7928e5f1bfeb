// The stand-in module: draws what its input does, so the host's tests can see it.
#include "tests/support/stand_in_module.h"

#include <cstring>

#include "platform/database.h"
#include "platform/ribbon.h"
#include "platform/rim.h"
#include "tests/support/module_image.h"

namespace {

// Drawing goes to a private frame, and nothing reaches the display until Show copies the whole of
// it.
class Screen {
 public:
  Screen() {
    LcdConfig config;
    LcdGetConfig(&config);
    DeviceInfo info;
    RimGetDeviceInfo(&info);
    width_ = config.width;
    height_ = info.deviceType == 1 ? 65 : 160;
    frame_ = Bitmap(uint16_t(width_), uint16_t(height_), pixels_);
  }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  void Fill(int32_t code, int32_t x, int32_t y, int32_t w, int32_t h) {
    LcdRasterOp(code, w, h, nullptr, 0, 0, &frame_, x, y);
  }
  void Show() { LcdCopyBitmapToDisplay(&frame_, 0, 0); }

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  Bitmap frame_;
  // 3200 bytes hold 160 x 160 pixels at one bit each, enough for the taller of the two heights.
  // They start at zero.
  uint8_t pixels_[160 * 20] = {};
};

// The stored settings: records 1 and 2 of "LeapwickOptions", -1 when missing.
int32_t ReadSetting(RecordSet& set, int32_t id) {
  // Three outcomes count as missing: no index (255), no record, or a record whose first byte is
  // 255. Otherwise the value is the byte at offset 4.
  uint8_t index = set.FindRecord(id);
  if (index == 255) return -1;
  const uint8_t* record = set.GetRecord(index);
  if (record == nullptr || record[0] == 255) return -1;
  return record[4];
}

void StandInMain() {
  Screen screen;
  {
    // The inner block ends the database object's life before the endless message loop starts.
    RecordDatabase options("LeapwickOptions", 0, 0, 100, 100);
    int16_t first = DbFirstRec(options.handle);
    RecordSet set(&options, first < 0 ? -1 : first);
    for (int32_t id = 1; id <= 2; ++id) {
      int32_t value = ReadSetting(set, id);
      if (value >= 0) screen.Fill(kRopBlack, 2 + 10 * (id - 1), 30, 4, value == 1 ? 4 : 1);
    }
  }
  int32_t position = 0;
  bool clickBox = false;
  bool beat = false;
  // Reads `position` at the moment of the call, so a move must erase with white first, then change
  // the position, then draw in black. In another order the old square would remain.
  auto cursor = [&](int32_t code) { screen.Fill(code, 8 + 4 * position, 8, 8, 8); };
  cursor(kRopBlack);
  screen.Show();
  RimSetTimer(1, 50, 1);
  for (;;) {
    Message m;
    RimGetMessage(&m);
    if (m.device == kDeviceKeypad && (m.event == kEventWheelDown || m.event == kEventWheelUp)) {
      cursor(kRopWhite);
      position += m.event == kEventWheelDown ? 1 : -1;
      // Clamped to 0..30, so the square's left edge runs from 8 to 8 + 4 * 30 = 128; rolling on at
      // either end redraws it in place.
      position = position < 0 ? 0 : position > 30 ? 30 : position;
      cursor(kRopBlack);
    } else if (m.device == kDeviceKeypad && m.event == kEventWheelClick) {
      RimSpeakerBeep(440, 30, 50, 50);
      clickBox = !clickBox;
      screen.Fill(clickBox ? kRopBlack : kRopWhite, screen.Width() - 10, screen.Height() - 10, 6,
                  6);
    } else if (m.device == kDeviceKeypad && m.event == kEventKeyDown) {
      screen.Fill(kRopBlack, m.subMessage % screen.Width(), 20, 1, 4);
      if (m.subMessage == 't') {
        RimSpeakerBeep(523, 100, 80, 25);
        RimSpeakerBeep(659, 100, 80, 25);
        RimSpeakerBeep(784, 200, 80, 25);
      }
    } else if (m.device == kDeviceLeavePlay) {
      screen.Fill(kRopBlack, 2, screen.Height() - 10, 6, 6);
    } else if (m.device == kDeviceTimer) {
      beat = !beat;
      screen.Fill(beat ? kRopBlack : kRopWhite, screen.Width() - 4, 2, 2, 2);
    } else {
      // Skips Show, so a message that changes nothing causes no copy to the display.
      continue;
    }
    screen.Show();
  }
}

void StandInEntry() {
  RegisterApp("Stand-in", nullptr, 0, 35, &StandInMain, 8000);
  RimTerminateThread();
}

const char kName[] = "Stand-in";
const int32_t kStackSize = 8000;
// The header holds distances from its own fields to the entry, name and stack size. It must
// therefore stay where it was filled, and callers get its address, since a copy elsewhere would
// point wrongly.
RimHeader header;

}  // namespace

RimHeader* StandInModule() {
  // The static initializer fills the header on the first call only; later calls return the same
  // one.
  static const bool filled = [] {
    FillModuleHeader(&header, &StandInEntry, kName, &kStackSize);
    return true;
  }();
  (void)filled;
  return &header;
}
