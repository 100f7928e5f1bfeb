// What the wheel and the keys do to UI32's popup menus, screens, fields and message boxes: tables
// of (messages, expected result, expected state).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui.h"
#include "tests/support/device_messages.h"
#include "tests/support/main_menu.h"

namespace {

// HandleMessage takes a pointer, so the messages used on their own are named objects whose address
// can be taken. What Key returns is a temporary and has to be stored in a variable or a vector
// first.
const Message kDown = Keypad(kEventWheelDown);
const Message kUp = Keypad(kEventWheelUp);
const Message kClick = Keypad(kEventWheelClick);
Message Key(int32_t c) {
  return Keypad(kEventKeyDown, c);
}

// The highlight and selectedItem are checked separately because rolls move the highlight alone,
// while a click copies it into selectedItem. As results, 0 leaves the menu open, 1 is a choice, -3
// is Escape and -4 is Backspace.
struct PopupCase {
  const char* name;
  std::vector<int32_t> marked;
  int32_t selected;
  std::vector<Message> messages;
  int32_t result;     // of the last message
  int32_t highlight;  // afterwards
  int32_t selectedAfter;
};

TEST(PopupMenu, MainMenuAsTheGameUsesIt) {
  const std::vector<int32_t> title = {2, 3};  // no resumable game: both unavailable
  // Items 2 and 3 are marked and 4 is a separator, so the first roll down from 1 lands on 5. Down,
  // down, click therefore goes 1, 5, 6, returns 1 and stores 6. The row that opens with 0 shows 1
  // highlighted while selectedItem stays 0, since nothing was clicked.
  const std::vector<PopupCase> cases = {
      {"opens on Start Game", title, 1, {}, 0, 1, 1},
      {"down skips the marked and the separator", title, 1, {kDown}, 0, 5, 1},
      {"down, down, click chooses Skip to Level 3", title, 1, {kDown, kDown, kClick}, 1, 6, 6},
      {"up stops at the first item", title, 1, {kUp, kUp}, 0, 1, 1},
      {"down stops at Exit", title, 1, std::vector<Message>(12, kDown), 0, 12, 1},
      {"up from Exit skips the separators", title, 12, {kUp}, 0, 10, 12},
      {"resumable: down reaches Resume Game", {3}, 1, {kDown, kClick}, 1, 2, 2},
      {"Escape cancels", title, 1, {kDown, Key(27)}, -3, 5, 1},
      {"Backspace cancels", title, 1, {Key(8)}, -4, 1, 1},
      {"another key changes nothing", title, 1, {Key('x'), Key(' ')}, 0, 1, 1},
      {"timer ticks are no input", title, 1, {Tick(), kDown, Tick()}, 0, 5, 1},
      {"opening on a separator moves to the next item", title, 0, {}, 0, 1, 0},
      {"opening on a marked item moves forward", title, 3, {kClick}, 1, 5, 5},
      {"selectedItem beyond itemCount opens on the last item", title, 200, {kClick}, 1, 12, 12},
  };
  for (const PopupCase& c : cases) {
    SCOPED_TRACE(c.name);
    UiMenu menu(kMainMenu, 13);
    for (int32_t i : c.marked) menu.MarkMenuItem(i);
    // selectedItem is eight bits wide, so a row can start at 255 at most. 200 still fits and lies
    // far beyond the 13 items.
    menu.selectedItem = static_cast<uint8_t>(c.selected);
    UiApplication app;
    // The marks and selectedItem are set before the popup opens, because the first highlight is
    // worked out from them.
    app.PopupMenu(&menu);
    int32_t result = 0;
    // Just the last result is kept: for down then Escape, the 0 of the roll is overwritten by -3.
    // A row without messages keeps the starting 0.
    for (const Message& m : c.messages) result = app.HandleMessage(&m);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(app.PopupHighlight(), c.highlight);
    EXPECT_EQ(menu.selectedItem, c.selectedAfter);
  }
}

TEST(PopupMenu, MenusWithLittleOrNothingToChoose) {
  const char* const items[4] = {"__", "A", "B", "C"};
  // The search for a first highlight goes both ways. With A and C marked, starting at 0 moves
  // forward to 2, and starting at 3 finds nothing after it and falls back to 2. With A, B and C
  // all marked, the highlight is -1, and a click returns 0 instead of choosing.
  const std::vector<PopupCase> cases = {
      {"only B: opens on it from the start", {1, 3}, 0, {kClick}, 1, 2, 2},
      {"only B: opens on it from after it", {1, 3}, 3, {kDown, kUp, kDown}, 0, 2, 3},
      {"only B: from far beyond the menu", {1, 3}, 250, {kClick}, 1, 2, 2},
      {"nothing choosable: no highlight, a click does nothing", {1, 2, 3}, 1, {kClick}, 0, -1, 1},
      {"nothing choosable: rolls do nothing", {1, 2, 3}, 1, {kDown, kUp}, 0, -1, 1},
      {"nothing choosable: Escape still cancels", {1, 2, 3}, 1, {Key(27)}, -3, -1, 1},
      {"an item made available again", {1, 2, 3, -2}, 1, {kClick}, 1, 2, 2},
  };
  for (const PopupCase& c : cases) {
    SCOPED_TRACE(c.name);
    UiMenu menu(items, 4);
    // A negative entry takes the mark off again, and entries are applied in order: {1, 2, 3, -2}
    // marks all three and then frees item 2, so -2 has to follow 2.
    for (int32_t i : c.marked) {
      if (i >= 0) {
        menu.MarkMenuItem(i);
      } else {
        menu.itemList.SetMenuItemFlag(-i, 0);
      }
    }
    menu.selectedItem = static_cast<uint8_t>(c.selected);
    UiApplication app;
    app.PopupMenu(&menu);
    int32_t result = 0;
    for (const Message& m : c.messages) result = app.HandleMessage(&m);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(app.PopupHighlight(), c.highlight);
    EXPECT_EQ(menu.selectedItem, c.selectedAfter);
  }
}

// A result of 1 has two meanings: with a popup open it reports a choice, and with just a screen it
// asks the caller to open the menu. The popup gets the roll first, and once it is closed the click
// reaches the screen. selectedItem still being 0 proves that this click chose nothing.
TEST(PopupMenu, ClosingHandsInputBackToTheScreen) {
  UiMenu menu(kMainMenu, 13);
  UiScreen screen;
  UiApplication app;
  app.ShowScreen(&screen);
  app.PopupMenu(&menu);
  EXPECT_EQ(app.HandleMessage(&kDown), 0);
  app.ClosePopup();
  EXPECT_EQ(app.CurrentPopup(), nullptr);
  EXPECT_EQ(app.HandleMessage(&kClick), 1) << "a click on the screen asks for the menu again";
  EXPECT_EQ(menu.selectedItem, 0) << "a roll does not choose";
}

struct ScreenCase {
  const char* name;
  std::vector<Message> messages;
  int32_t result;
  int32_t position;  // of the text field
};

// The 40 lines come to 311 characters, well inside the 2000 the text field is given, so the
// capacity does not shorten the scrolling.
std::string LongText() {
  std::string text;
  for (int i = 1; i <= 40; ++i) text += "Line " + std::to_string(i) + "\n";
  return text;
}

TEST(Screen, TextFieldScrollsAndKeysGoBack) {
  // 40 lines in 18 visible rows below the title of the large display: 22 steps of scrolling.
  const std::vector<ScreenCase> cases = {
      {"click asks for the menu", {kClick}, 1, 0},
      {"down scrolls a line", {kDown, kDown}, 0, 2},
      {"up at the top stays", {kUp}, 0, 0},
      {"down, up returns", {kDown, kDown, kUp}, 0, 1},
      {"scrolling stops at the last page", std::vector<Message>(30, kDown), 0, 22},
      {"Escape is a key the screen does not use", {kDown, Key(27)}, -2, 1},
      {"space without a choice field is not used", {Key(' ')}, -2, 0},
      {"timer messages are consumed", {Tick()}, 0, 0},
  };
  for (const ScreenCase& c : cases) {
    SCOPED_TRACE(c.name);
    UiScreen screen;
    TitleField title(0, -1, 0, 1);
    title.SetText("Help", 4);
    screen.SetTitleField(&title, 0);
    TextField text;
    // SetBuffer comes first because it sets the capacity that AppendText fills. The -1 passed as
    // length takes the whole string.
    text.SetBuffer("", 2000);
    text.AppendText(LongText().c_str(), -1, -1);
    screen.AddField(&text, 0);
    UiApplication app;
    app.ShowScreen(&screen);
    int32_t result = 0;
    for (const Message& m : c.messages) result = app.HandleMessage(&m);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(text.Position(), c.position);
  }
}

TEST(Screen, EmptyAndShortTextFieldsDoNotScroll) {
  for (const char* content : {"", "One short line.\n"}) {
    SCOPED_TRACE(content);
    UiScreen screen;
    TextField text;
    text.SetBuffer("", 2000);
    text.AppendText(content, -1, -1);
    screen.AddField(&text, 0);
    UiApplication app;
    app.ShowScreen(&screen);
    // A roll with nothing to scroll still returns 0, so it counts as handled, unlike an unused key
    // with its -2.
    EXPECT_EQ(app.HandleMessage(&kDown), 0);
    EXPECT_EQ(app.HandleMessage(&kUp), 0);
    EXPECT_EQ(text.Position(), 0);
    EXPECT_EQ(app.HandleMessage(&kClick), 1);
  }
}

// The capacity counts characters of text: "ab" leaves room for three of "cdef", giving "abcde",
// and the "g" that follows is dropped without an error.
TEST(Screen, TextFieldKeepsToItsCapacity) {
  TextField text;
  text.SetBuffer("ab", 5);
  text.AppendText("cdef", -1, -1);
  text.AppendText("g", -1, -1);
  EXPECT_EQ(text.Text(), "abcde");
}

// The focus is the index of a field in the order of the AddField calls, here 0 for music and 1 for
// sounds. The last two numbers are positions in the list of choices.
struct ChoiceCase {
  const char* name;
  std::vector<Message> messages;
  int32_t result;
  int32_t focus;
  int32_t music;
  int32_t sounds;
};

TEST(Screen, ChoiceFieldsTakeFocusAndStep) {
  // The null entry ends the list. SetChoices is given no count, so a list without it would be read
  // past its end.
  static const char* const yesNo[3] = {"No", "Yes", nullptr};
  // Music starts at "No" (0), sounds at "Yes" (1); the focus on the first field added.
  const std::vector<ChoiceCase> cases = {
      {"nothing yet", {}, 0, 0, 0, 1},
      {"space steps the focused field", {Key(' ')}, 0, 0, 1, 1},
      {"space wraps round", {Key(' '), Key(' ')}, 0, 0, 0, 1},
      {"down moves the focus", {kDown, Key(' ')}, 0, 1, 0, 0},
      {"down stops at the last field", {kDown, kDown, kDown}, 0, 1, 0, 1},
      {"up comes back", {kDown, kUp, Key(' ')}, 0, 0, 1, 1},
      {"up stops at the first field", {kUp}, 0, 0, 0, 1},
      {"click asks for the menu", {Key(' '), kClick}, 1, 0, 1, 1},
      {"other keys are not used", {Key('a')}, -2, 0, 0, 1},
      {"Escape is not used", {Key(27)}, -2, 0, 0, 1},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    UiScreen screen;
    ChoiceField music;
    ChoiceField sounds;
    screen.AddField(&music, 0);
    screen.AddField(&sounds, 0);
    // The list is set before SetChoice, which keeps the index within the choices the field has.
    music.SetChoices(yesNo, 0);
    music.label = "Play Music:";
    sounds.SetChoices(yesNo, 0);
    sounds.label = "Play Sounds:";
    music.SetChoice(0);
    sounds.SetChoice(1);
    UiApplication app;
    app.ShowScreen(&screen);
    int32_t result = 0;
    for (const Message& m : c.messages) result = app.HandleMessage(&m);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(screen.FocusIndex(), c.focus);
    EXPECT_EQ(music.choice, c.music);
    EXPECT_EQ(sounds.choice, c.sounds);
    EXPECT_STREQ(sounds.ChoiceText(), c.sounds == 1 ? "Yes" : "No");
  }
}

// Indexes outside the list are pulled to its nearest end: with three choices 7 becomes 2 and -3
// becomes 0. A field that was given no list still answers with an empty string, not null, and
// stepping it leaves 0, so a count of zero must not be used as a divisor.
TEST(Screen, ChoiceIndexStaysInsideTheList) {
  static const char* const three[4] = {"a", "b", "c", nullptr};
  ChoiceField field;
  field.SetChoices(three, 0);
  field.SetChoice(7);
  EXPECT_EQ(field.choice, 2);
  field.SetChoice(-3);
  EXPECT_EQ(field.choice, 0);
  ChoiceField empty;
  EXPECT_STREQ(empty.ChoiceText(), "");
  empty.StepChoice();
  EXPECT_EQ(empty.choice, 0);
}

// Here 0 means yes and 1 means no, the reverse of the "No", "Yes" list in the choice fields.
struct QuestionCase {
  const char* name;
  std::vector<Message> messages;
  int32_t answer;  // after the last message; -1 still open
  bool yesHighlighted;
};

TEST(QuestionBox, AnswersByWheelAndKeys) {
  // Letter keys and Escape answer directly and leave the highlight where it was. After a roll
  // down, 'y' gives 0 with No still highlighted, and so does Escape, so the highlight decides the
  // answer to a click alone.
  const std::vector<QuestionCase> cases = {
      {"Yes is highlighted first", {}, -1, true},
      {"click answers yes", {kClick}, 0, true},
      {"down then click answers no", {kDown, kClick}, 1, false},
      {"down, up, click answers yes", {kDown, kUp, kClick}, 0, true},
      {"down stays on No", {kDown, kDown}, -1, false},
      {"y answers yes at once", {kDown, Key('y')}, 0, false},
      {"n answers no at once", {Key('n')}, 1, true},
      {"capital N answers no", {Key('N')}, 1, true},
      {"Escape answers yes", {kDown, Key(27)}, 0, false},
      {"other keys and timers are ignored", {Key('q'), Key(8), Tick()}, -1, true},
  };
  for (const QuestionCase& c : cases) {
    SCOPED_TRACE(c.name);
    QuestionBox box("Keep it?", 0, 0);
    // Starting at -1 lets the row without messages pass as still open.
    int32_t answer = -1;
    for (const Message& m : c.messages) answer = box.HandleInput(m);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(box.YesHighlighted(), c.yesHighlighted);
  }
}

// EndsEarly judges a single message without needing a box: a click or a key ends the display, but
// a roll or a timer tick must not.
TEST(StatusBox, ClickOrKeyEndsItEarly) {
  EXPECT_TRUE(StatusBox::EndsEarly(kClick));
  EXPECT_TRUE(StatusBox::EndsEarly(Key('a')));
  EXPECT_TRUE(StatusBox::EndsEarly(Key(27)));
  EXPECT_FALSE(StatusBox::EndsEarly(kDown));
  EXPECT_FALSE(StatusBox::EndsEarly(Tick()));
}

// With neither screen nor popup the application answers as a screen without fields would: 1 for a
// click, -2 for a key it has no use for. A null message gives 0.
TEST(UiApplication, WithoutAScreenClickAsksForTheMenu) {
  UiApplication app;
  EXPECT_EQ(app.HandleMessage(&kClick), 1);
  const Message escape = Key(27);
  EXPECT_EQ(app.HandleMessage(&escape), -2);
  EXPECT_EQ(app.KeyToChar(27), 27);
  EXPECT_EQ(app.HandleMessage(nullptr), 0);
}

}  // namespace
