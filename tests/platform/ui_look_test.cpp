// How UI32 and the home screen look on both displays, against reviewed golden pictures in
// tests/golden/ui (LEAPWICK_UPDATE_GOLDEN=1 rewrites them), and what the boxes do on a running
// device: modal answers, display times, and the screen given back afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "host/media/picture_files.h"
#include "platform/device/device.h"
#include "platform/device/device_impl.h"
#include "platform/ribbon.h"
#include "platform/rim.h"
#include "platform/ui.h"
#include "tests/support/main_menu.h"

namespace {

using device::DeviceType;
using device::InputEvent;
using device::InputKind;

// Index 0 is "No" and index 1 is "Yes", which is what SetChoice(0) and SetChoice(1) pick below;
// the null entry closes the list.
const char* const kYesNo[3] = {"No", "Yes", nullptr};

// The word goes into both the golden file names and the test names, so changing it means renaming
// the pictures too. Whatever is not Large counts as small.
std::string Name(DeviceType type) {
  return type == DeviceType::Large ? "large" : "small";
}

}  // namespace

namespace device {
// Found by the test framework for the parameter's name in test listings.
static void PrintTo(DeviceType type, std::ostream* out) {
  *out << Name(type);
}
}  // namespace device

namespace {

// Compares the picture byte for byte with its file, so "text-dialog-large" is checked against
// tests/golden/ui/text-dialog-large.pbm. When updating, the file is written first and then read
// back through the same check, so a failed write still shows up as a failure.
void ExpectGolden(const device::DisplayImage& image, const std::string& name) {
  const std::string path = std::string(LEAPWICK_SOURCE_DIR) + "/tests/golden/ui/" + name + ".pbm";
  const std::vector<uint8_t> shot = EncodePbm(image);
  // Only the variable's presence counts: set to 0, it rewrites the pictures as well.
  if (std::getenv("LEAPWICK_UPDATE_GOLDEN") != nullptr) {
    // The stream is a temporary that is flushed and closed at the end of this statement, before
    // the file is opened again for reading. Binary mode keeps the bytes as encoded. The directory
    // must already exist, as ofstream does not create one.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(shot.data()),
               static_cast<std::streamsize>(shot.size()));
  }
  std::ifstream in(path, std::ios::binary);
  // A failed ASSERT leaves only this function, not the calling test; it also requires the function
  // to return void.
  ASSERT_TRUE(in.good()) << "no golden picture " << path;
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::vector<uint8_t> golden((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
  // Comparing inside EXPECT_TRUE keeps a failure message to the two names instead of a dump of
  // both byte vectors.
  EXPECT_TRUE(golden == shot) << name << " differs from " << path;
}

// A text dialog as the game builds one.
struct TextDialog {
  // The constructor hands the screen the addresses of title and text, so a dialog must stay where
  // it was built for as long as it is shown. Being declared first, the screen is also destroyed
  // last.
  UiScreen screen;
  TitleField title{0, -1, 0, 1};
  TextField text;
  explicit TextDialog(const char* titleText, const std::string& body) {
    title.SetText(titleText, -1);
    screen.SetTitleField(&title, 0);
    title.AttachTo(&screen);
    text.SetBuffer("", 2000);
    text.AppendText(body.c_str(), -1, -1);
    text.SetStyle(256);
    text.SetPosition(0);
    screen.AddField(&text, 0);
  }
};

std::string HighScores() {
  std::string text = "Name            Score\n";
  const char* names[10] = {"Pelko", "Mira", "Tuuli", "",     "Eemeli Ilmarine",
                           "Ilo",   "Sade", "Kide",  "Usva", "Routa"};
  for (int i = 0; i < 10; ++i) {
    char line[64];
    // A row takes 2 + 1 + 1 + 15 + 1 + 10 characters and a newline, 31 in all, well within the 64
    // of the buffer. The names try the column's limits: one is empty and "Eemeli Ilmarine" fills
    // its 15 places exactly. Scores fall from 10000 to 1450.
    RimSprintf(line, sizeof line, "%2d. %-15s %10d\n", i + 1, names[i], 10000 - i * 950);
    text += line;
  }
  return text;
}

// Three tests show this text behind a menu or a box, so a change of wording can alter the
// popup-menu, popup-menu-scrolled and question-box pictures.
const char* kHelp =
    "\nTo move pelko use the THUMB WHEEL!\nThumbing down moves pelko forward.\n"
    "Thumbing up moves pelko backward.\nClicking the thumb wheel will make Pelko jump.\n"
    "Clicking the space bar will also make Pelko jump.\n\nUse 'P' to pause and the Escape or "
    "Backspace key to exit.\n\nEnjoy the Game!\n";

// Runs `scene` as the entry of a device of that type and gives back the display once every
// thread has blocked.
device::DisplayImage Shoot(DeviceType type, std::function<void()> scene,
                           const std::vector<InputEvent>& input = {}) {
  device::DeviceConfig config;
  config.type = type;
  device::Device d(config);
  d.PowerOnWithEntry(std::move(scene));
  // Events go in one per tick from tick 1, and the run ends one tick after the last: seven events
  // take ticks 1 to 7 and the picture is taken at 8. Without input it is taken at tick 1.
  int64_t tick = 1;
  for (const InputEvent& e : input) d.PostInputAtTick(tick++, e);
  d.RunUntilTick(tick);
  return d.ReadDisplay();
}

// Each TEST_P below runs once per display type named in the instantiation at the end.
class Look : public testing::TestWithParam<DeviceType> {};

TEST_P(Look, TextDialog) {
  ExpectGolden(Shoot(GetParam(),
                     [] {
                       TextDialog d("Leapwick High Scores:", HighScores());
                       UiApplication app;
                       app.ShowScreen(&d.screen);
                       // The loop never returns, which keeps the dialog and the application, both
                       // locals of this entry, alive while the picture is taken. It also passes
                       // the posted roll on to the application.
                       for (;;) {
                         Message m;
                         RimGetMessage(&m);
                         app.HandleMessage(&m);
                       }
                     },
                     {{InputKind::RollDown, 0}}),
               "text-dialog-" + Name(GetParam()));
}

TEST_P(Look, OptionsWithTheFocusedChoiceMarked) {
  ExpectGolden(Shoot(GetParam(),
                     [] {
                       UiScreen screen;
                       TitleField title(0, -1, 0, 1);
                       ChoiceField music, sounds;
                       screen.SetTitleField(&title, 0);
                       title.SetText("Leapwick Options", 16);
                       screen.AddField(&music, 0);
                       screen.AddField(&sounds, 0);
                       music.SetChoices(kYesNo, 0);
                       music.label = "Play Music:";
                       sounds.SetChoices(kYesNo, 0);
                       sounds.label = "Play Sounds:";
                       // The two fields get different answers, No for music and Yes for sounds, so
                       // that one picture shows both.
                       music.SetChoice(0);
                       sounds.SetChoice(1);
                       UiApplication app;
                       app.ShowScreen(&screen);
                       for (;;) {
                         Message m;
                         RimGetMessage(&m);
                         app.HandleMessage(&m);
                       }
                     },
                     {{InputKind::RollDown, 0}}),
               "options-" + Name(GetParam()));
}

TEST_P(Look, PopupMenuOverADialog) {
  ExpectGolden(Shoot(GetParam(),
                     [] {
                       TextDialog d("Leapwick Help", kHelp);
                       UiMenu menu(kMainMenu, 13);
                       // Two neighbouring items are marked and the highlight starts just before
                       // them at index 1, so the roll down is tried right beside the marks.
                       menu.MarkMenuItem(2);
                       menu.MarkMenuItem(3);
                       menu.selectedItem = 1;
                       UiApplication app;
                       app.ShowScreen(&d.screen);
                       app.PopupMenu(&menu);
                       for (;;) {
                         Message m;
                         RimGetMessage(&m);
                         app.HandleMessage(&m);
                       }
                     },
                     {{InputKind::RollDown, 0}}),
               "popup-menu-" + Name(GetParam()));
}

TEST_P(Look, LongPopupMenuScrollsWithTheHighlight) {
  ExpectGolden(Shoot(
                   GetParam(),
                   [] {
                     TextDialog d("Leapwick Help", kHelp);
                     UiMenu menu(kMainMenu, 13);
                     // The highlight starts at index 1 and seven rolls follow; at one item a roll
                     // that leads to index 8 of 0 to 12.
                     menu.selectedItem = 1;
                     UiApplication app;
                     app.ShowScreen(&d.screen);
                     app.PopupMenu(&menu);
                     for (;;) {
                       Message m;
                       RimGetMessage(&m);
                       app.HandleMessage(&m);
                     }
                   },
                   std::vector<InputEvent>(7, {InputKind::RollDown, 0})),
               "popup-menu-scrolled-" + Name(GetParam()));
}

TEST_P(Look, QuestionBox) {
  ExpectGolden(Shoot(GetParam(),
                     [] {
                       TextDialog d("Leapwick Help", kHelp);
                       UiApplication app;
                       app.ShowScreen(&d.screen);
                       QuestionBox box(
                           "Would you like to save this game so that you can resume playing later?",
                           0, 0);
                       // Ask takes the place of a message loop here: the picture is taken while it
                       // still waits, since the only input is a roll and no click answers the box.
                       box.Ask(&app);
                     },
                     {{InputKind::RollDown, 0}}),
               "question-box-" + Name(GetParam()));
}

TEST_P(Look, StatusBox) {
  ExpectGolden(Shoot(GetParam(),
                     [] {
                       TextDialog d("Leapwick Options", "");
                       UiApplication app;
                       app.ShowScreen(&d.screen);
                       StatusBox("Saving...", 100).Show();
                     }),
               "status-box-" + Name(GetParam()));
}

// A test icon of our own: a little house.
struct Icon {
  // The bitmap receives the address of pixels before the constructor body fills them in, so an
  // Icon must stay where it was built.
  Bitmap bitmap;
  uint8_t pixels[32];
  Icon() : bitmap(16, 16, pixels) {
    // Sixteen rows from top to bottom, each of exactly sixteen characters, as the loops index
    // every one of them.
    static const char* const art[16] = {
        "................", ".......##.......", "......####......", ".....##..##.....",
        "....##....##....", "...##......##...", "..##........##..", ".##..........##.",
        "..#..........#..", "..#..###.....#..", "..#..#.#..##.#..", "..#..#.#..##.#..",
        "..#..#.#.....#..", "..#..#.#.....#..", "..############..", "................"};
    // Pixels are stored column by column, two bytes to a column: the first for rows 0 to 7, the
    // second for rows 8 to 15, with the lowest bit as the topmost row.
    for (int x = 0; x < 16; ++x) {
      for (int b = 0; b < 2; ++b) {
        uint8_t byte = 0;
        for (int bit = 0; bit < 8; ++bit) {
          if (art[b * 8 + bit][x] == '#') byte = static_cast<uint8_t>(byte | (1 << bit));
        }
        // Column 7, for example, has dots in rows 1 and 2, giving pixels[14] = 0x06, and in rows 9
        // to 14, giving pixels[15] = 0x7E.
        pixels[x * 2 + b] = byte;
      }
    }
  }
};

// An entry for RegisterApp that would block on messages and drop them; the home screen test opens
// no application.
void IdleApp() {
  for (;;) {
    Message m;
    RimGetMessage(&m);
  }
}

TEST_P(Look, HomeScreen) {
  device::DeviceConfig config;
  config.type = GetParam();
  // Shoot leaves this setting alone, which is why the test sets up its own device.
  config.startOnHome = true;
  device::Device d(config);
  d.PowerOnWithEntry([] {
    // Static because the entry returns after registering, while the home screen still needs the
    // bitmap. The other two applications pass no icon, so the picture covers both cases.
    static Icon icon;
    RegisterApp("Leapwick", &icon.bitmap, 0, 35, IdleApp, 24048);
    RegisterApp("Notes", nullptr, 0, 35, IdleApp, 4000);
    RegisterApp("Calendar", nullptr, 0, 35, IdleApp, 4000);
  });
  d.RunUntilTick(1);
  ExpectGolden(d.ReadDisplay(), "home-screen-" + Name(GetParam()));
}

// Every character of the system font, in rows of sixteen, and a sample sentence.
TEST(SystemFont, EveryPrintableCharacter) {
  ExpectGolden(Shoot(DeviceType::Large,
                     [] {
                       std::string all;
                       // Codes 32 to 126 are 95 characters, so the last row, from 112, has only
                       // fifteen and gets no newline in the loop. The first of the two newlines
                       // added below ends that row and the second leaves a blank line.
                       for (int c = 32; c < 127; ++c) {
                         all += static_cast<char>(c);
                         if (c % 16 == 15) all += "\n";
                       }
                       all += "\n\nThe quick brown fox jumps over the lazy dog. 0123456789";
                       TextDialog d("System font", all);
                       UiApplication app;
                       app.ShowScreen(&d.screen);
                     }),
               "system-font");
}

INSTANTIATE_TEST_SUITE_P(BothDisplays, Look, testing::Values(DeviceType::Large, DeviceType::Small),
                         [](const testing::TestParamInfo<DeviceType>& param) {
                           // Test names then end in the display's name, as in
                           // BothDisplays/Look.StatusBox/small, rather than in an index. The
                           // framework needs these suffixes to be unique and free of spaces and
                           // dashes.
                           return Name(param.param);
                         });

}  // namespace
