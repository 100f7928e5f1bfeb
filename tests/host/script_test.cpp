// Input scripts: what a good script turns into, the exact answer to each kind of bad line, and
// the writer's output read back by the parser.
#include "host/script/script.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Checks the script language from both sides: text or a file goes through ParseScript or
// LoadScript into a list of events, and ScriptWriter's text goes back through the same parser. The
// event list is flattened into one string of 'tick:event@line ' pieces, so a single comparison
// covers order, ticks, names and source lines. Refusals are compared by their whole message, so a
// change of wording in the parser has to be made here too.
std::string Describe(const Script& s) {
  std::string out;
  for (const ScriptEvent& e : s.events) {
    out += std::to_string(e.tick) + ":";
    // There is no default case: a kind missing from this switch would show only its tick and line.
    switch (e.kind) {
      case ScriptEventKind::Down:
        out += "down";
        break;
      case ScriptEventKind::Up:
        out += "up";
        break;
      case ScriptEventKind::Click:
        out += "click";
        break;
      case ScriptEventKind::Key:
        // Written as a number, so that keys with no printable form, such as 27 for esc, can be
        // read in a failure.
        out += "key" + std::to_string(e.character);
        break;
      case ScriptEventKind::Home:
        out += "home";
        break;
      case ScriptEventKind::Shot:
        out += "shot=";
        out += e.name;
        break;
      case ScriptEventKind::Save:
        out += "save=";
        out += e.name;
        break;
      case ScriptEventKind::Load:
        out += "load=";
        out += e.name;
        break;
      case ScriptEventKind::Rewind:
        out += "rewind=";
        out += std::to_string(e.ms);
        break;
      case ScriptEventKind::Hash:
        out += "hash=";
        out += e.name;
        break;
    }
    // Appended piece by piece: GCC 12 misreads "literal" + std::string&& as overlapping copies.
    out += '@';
    out += std::to_string(e.line);
    out += ' ';
  }
  return out;
}

TEST(Script, GoodScriptInDeliveryOrder) {
  // A '#' opens a comment except where it is the name of a key, a line may end in CR LF, and the
  // last line needs no line end.
  const char* text =
      "# a comment; blank lines are ignored\n"
      "\n"
      "set music on              # before the first event\n"
      "set sounds off\r\n"
      "device small\n"
      "10 click\n"
      "20 down repeat 3 every 5  # 20, 25, 30\n"
      "25 key space\n"
      "25 key #\n"
      "26 key esc\n"
      "26 key bksp\n"
      "27 key P\n"
      "30 shot pic repeat 2 every 10\n"
      "40 up\n"
      "40 home";
  Script s;
  std::string error;
  ASSERT_TRUE(ParseScript(text, "s.txt", &s, &error)) << error;
  EXPECT_EQ(s.music, true);
  // An optional without a value is not equal to false, so this also proves that the script's
  // setting was seen.
  EXPECT_EQ(s.sounds, false);
  EXPECT_EQ(s.device, device::DeviceType::Small);
  // Repeats interleave with later lines by tick; within a tick, file order holds.
  EXPECT_EQ(Describe(s),
            "10:click@6 20:down@7 25:down@7 25:key32@8 25:key35@9 26:key27@10 26:key8@11 "
            "27:key80@12 30:down@7 30:shot=pic-1@13 40:shot=pic-2@13 40:up@14 40:home@15 ");
  // Two events stand on tick 40 besides the second shot of the repeat, which lands there too: 30 +
  // 10.
  EXPECT_EQ(s.LastTick(), 40);

  Script empty;
  ASSERT_TRUE(ParseScript("# nothing\n", "e.txt", &empty, &error));
  // No value means that the script did not say, which is different from switching music off.
  EXPECT_FALSE(empty.music.has_value());
  EXPECT_FALSE(empty.device.has_value());
  // A script without events still has an answer here, 0.
  EXPECT_EQ(empty.LastTick(), 0);
}

TEST(Script, EachKindOfBadLineNamesFileLineAndReason) {
  struct Case {
    const char* text;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"10 click\n5 click", "f.txt:2: tick 5 is before the previous event's tick 10"},
      {"10 jump",
       "f.txt:1: unknown event 'jump' (down, up, click, key, home, shot, hash, save, load or "
       "rewind)"},
      {"click", "f.txt:1: expected a tick, 'set' or 'device', not 'click'"},
      {"-3 click", "f.txt:1: bad tick '-3' (a whole number of ticks up to 1000000000000)"},
      {"1e3 click", "f.txt:1: bad tick '1e3' (a whole number of ticks up to 1000000000000)"},
      {"99999999999999 click",
       "f.txt:1: bad tick '99999999999999' (a whole number of ticks up to 1000000000000)"},
      {"10", "f.txt:1: missing event after the tick"},
      {"10 key", "f.txt:1: 'key' needs a name"},
      {"10 key enter",
       "f.txt:1: unknown key 'enter' (esc, bksp, space or one printable character)"},
      {"10 key \xC3\xA9",
       "f.txt:1: unknown key '?"
       "?' (esc, bksp, space or one printable character)"},
      {"10 shot", "f.txt:1: 'shot' needs a name"},
      {"10 hash", "f.txt:1: hash needs a name"},
      {"10 hash a/b", "f.txt:1: bad hash name 'a/b' (letters, digits, '-', '_' and '.' only)"},
      {"10 shot ../up",
       "f.txt:1: bad picture name '../up' (letters, digits, '-', '_' and '.' only, no "
       "directories)"},
      {"10 shot ..",
       "f.txt:1: bad picture name '..' (letters, digits, '-', '_' and '.' only, no directories)"},
      {"10 click twice", "f.txt:1: unexpected 'twice' after the event"},
      // Control characters are not echoed: an escape sequence could repaint the terminal.
      {"10 \x1b[2Jjump",
       "f.txt:1: unknown event '?[2Jjump' (down, up, click, key, home, shot, hash, save, load or "
       "rewind)"},
      {"10 \x9b"
       "2Jjump",
       "f.txt:1: unknown event '?2Jjump' (down, up, click, key, home, shot, hash, save, load or "
       "rewind)"},
      {"10 click repeat 3", "f.txt:1: expected 'repeat N every K'"},
      {"10 click repeat 3 each 4", "f.txt:1: expected 'repeat N every K'"},
      {"10 click repeat 3 every 4 more", "f.txt:1: expected 'repeat N every K'"},
      {"10 click repeat 0 every 4", "f.txt:1: bad repeat count '0' (1 to 1000000)"},
      {"10 click repeat 2000000 every 4", "f.txt:1: bad repeat count '2000000' (1 to 1000000)"},
      {"10 click repeat 3 every 0", "f.txt:1: bad repeat interval '0' (1 tick or more)"},
      {"10 click repeat 1000000 every 1\n20 click", "f.txt:2: too many events (at most 1000000)"},
      {"999999999999 click repeat 3 every 1", "f.txt:1: the repeat runs past the last tick"},
      {"10 click\nset music on", "f.txt:2: 'set' must come before the first event"},
      {"10 click\ndevice small", "f.txt:2: 'device' must come before the first event"},
      {"set music loud", "f.txt:1: expected 'set music on|off' or 'set sounds on|off'"},
      {"set volume on", "f.txt:1: expected 'set music on|off' or 'set sounds on|off'"},
      {"set music", "f.txt:1: expected 'set music on|off' or 'set sounds on|off'"},
      {"device medium", "f.txt:1: expected 'device large' or 'device small'"},
  };
  for (const Case& c : cases) {
    // A new script and message for each row, so that nothing carries over from the last.
    Script s;
    std::string error;
    EXPECT_FALSE(ParseScript(c.text, "f.txt", &s, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  // A long word is quoted only in part, the file's name is cleaned as well, and a line past the
  // limit is refused whole, even a comment.
  Script s;
  // Shared by all the calls below, so each message has to be compared before the next call.
  std::string error;
  // 4000 bytes and the click stay under the line limit, so it is the quoting that is tested: 40
  // characters, then dots. The ESC in the file's name turns into '?'.
  EXPECT_FALSE(ParseScript(std::string(4000, 'w') + " click\n", "f\x1b.txt", &s, &error));
  EXPECT_EQ(error,
            "f?.txt:1: expected a tick, 'set' or 'device', not '" + std::string(40, 'w') + "...'");
  // The '#' and kMaxScriptLine spaces make one byte too many.
  EXPECT_FALSE(
      ParseScript("10 click\n#" + std::string(kMaxScriptLine, ' ') + "\n", "f.txt", &s, &error));
  EXPECT_EQ(error, "f.txt:2: the line is longer than 4096 bytes");
  // Exactly at the limit and accepted: the '#' and kMaxScriptLine - 1 spaces fill it, and the CR
  // LF is not counted.
  EXPECT_TRUE(ParseScript("10 click\n#" + std::string(kMaxScriptLine - 1, ' ') + "\r\n", "f.txt",
                          &s, &error))
      << error;
  // The length is given because a C string would end at the NUL: five bytes for the first line and
  // ten for the second, its NUL included.
  EXPECT_FALSE(ParseScript(std::string_view("# ok\n10 cl\0ick\n", 15), "f.txt", &s, &error));
  EXPECT_EQ(error, "f.txt:2: the line holds a NUL byte");
}

TEST(Script, ShotsThatWouldWriteOneFileAreRefused) {
  struct Case {
    const char* text;
    const char* error;  // nullptr: accepted
  };
  // What must differ is the file written, not the name as typed. A bare name gets '.pbm', and a
  // repeated shot gets '-1', '-2' and so on before that, so 'a' taken twice collides with a plain
  // 'a-2'. In the accepted row the four files are a.pbm, a.png, a-1.pbm and a.pbm.png.
  const std::vector<Case> cases = {
      {"10 shot a\n20 shot a", "f.txt:2: shot 'a' writes 'a.pbm', as the shot on line 1 does"},
      {"10 shot a\n20 shot a.pbm",
       "f.txt:2: shot 'a.pbm' writes 'a.pbm', as the shot on line 1 does"},
      {"10 shot a.pbm\n20 shot a", "f.txt:2: shot 'a' writes 'a.pbm', as the shot on line 1 does"},
      {"10 shot a repeat 2 every 5\n20 shot a-2",
       "f.txt:2: shot 'a-2' writes 'a-2.pbm', as the shot on line 1 does"},
      {"10 shot a-1.pbm\n20 shot a repeat 2 every 5",
       "f.txt:2: shot 'a-1' writes 'a-1.pbm', as the shot on line 1 does"},
      {"10 shot a\n20 shot a.png\n30 shot a-1\n40 shot a.pbm.png", nullptr},
  };
  for (const Case& c : cases) {
    Script s;
    std::string error;
    // A row without a message is one that has to parse, so the expected result follows from the
    // pointer.
    EXPECT_EQ(ParseScript(c.text, "f.txt", &s, &error), c.error == nullptr) << c.text;
    if (c.error != nullptr) {
      EXPECT_EQ(error, c.error) << c.text;
    }
  }
}

TEST(Script, UnreadableOrEndlessFile) {
  Script s;
  std::string error;
  EXPECT_FALSE(LoadScript("/nonexistent/dir/s.txt", &s, &error));
  EXPECT_EQ(error, "/nonexistent/dir/s.txt: cannot read: No such file or directory");
  EXPECT_FALSE(LoadScript("/", &s, &error));  // a directory reads as nothing: still an error
  EXPECT_EQ(error, "/: cannot read: Is a directory");
  // A file that never ends stops at the limit instead of at the end of memory.
  EXPECT_FALSE(LoadScript("/dev/zero", &s, &error));
  // Every byte of this device is NUL, yet the answer is about size: the limit on reading is
  // reported ahead of the parser's complaint about a NUL.
  EXPECT_EQ(error, "/dev/zero: longer than 64 MiB, more than a script can be");
}

TEST(Script, ReadsAPipe) {
  // As `--script <(...)` hands it over: no size to go by, the text arrives as it is written.
  const std::string fifo = ::testing::TempDir() + "script_fifo_" + std::to_string(getpid());
  // mkfifo fails if the name exists; the process id in it keeps test runs side by side apart.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO waits for the other end, so writer and reader need a thread each; on one thread
  // the open would hang. The lambda refers to the local path, so the thread has to be joined
  // before this test returns.
  std::thread writer([&] {
    std::ofstream out(fifo, std::ios::binary);
    // About 229 kB in all, against the 64 KiB a Linux pipe holds by default, so the reader has to
    // come back for more.
    for (int i = 0; i < 20000; ++i) out << i << " click\n";  // more than one pipe's buffer
  });
  Script s;
  std::string error;
  // Kept rather than asserted at once: a failed ASSERT would return with the thread still
  // joinable, which ends the whole program, and would leave the FIFO behind.
  const bool loaded = LoadScript(fifo, &s, &error);
  writer.join();
  unlink(fifo.c_str());
  ASSERT_TRUE(loaded) << error;
  EXPECT_EQ(s.events.size(), 20000u);
  // The ticks start at 0, so 20000 clicks end at 19999.
  EXPECT_EQ(s.LastTick(), 19999);
}

TEST(Script, WriterOutputReadsBack) {
  ScriptWriter w;
  // The settings go in before the first event, since the parser refuses 'set' and 'device' after
  // one.
  w.SetDevice(device::DeviceType::Small);
  w.SetMusic(false);
  w.SetSounds(true);
  EXPECT_TRUE(w.Add(3, {device::InputKind::RollDown, 0}));
  EXPECT_TRUE(w.Add(3, {device::InputKind::Key, 27}));
  EXPECT_TRUE(w.Add(4, {device::InputKind::Key, '#'}));
  EXPECT_TRUE(w.Add(5, {device::InputKind::Key, ' '}));
  EXPECT_TRUE(w.Add(6, {device::InputKind::Key, 8}));
  EXPECT_TRUE(w.Add(7, {device::InputKind::Home, 0}));
  // Add returns false and leaves the text as it was, so a key that the parser could not read never
  // gets into a script.
  EXPECT_FALSE(w.Add(8, {device::InputKind::Key, 200}));  // no script name: not written
  w.AddShot(9, "end");
  EXPECT_EQ(w.Text(),
            "device small\nset music off\nset sounds on\n3 down\n3 key esc\n4 key #\n"
            "5 key space\n6 key bksp\n7 home\n9 shot end\n");

  Script s;
  std::string error;
  ASSERT_TRUE(ParseScript(w.Text(), "rec", &s, &error)) << error;
  EXPECT_EQ(s.device, device::DeviceType::Small);
  EXPECT_EQ(s.music, false);
  EXPECT_EQ(s.sounds, true);
  EXPECT_EQ(Describe(s), "3:down@4 3:key27@5 4:key35@6 5:key32@7 6:key8@8 7:home@9 9:shot=end@10 ");
  // The way back from script to device input. Index 1 is the esc key and index 5 is home, counting
  // from the roll down at 0.
  device::InputEvent key = Script::ToInput(s.events[1]);
  EXPECT_EQ(key.kind, device::InputKind::Key);
  EXPECT_EQ(key.character, 27);
  EXPECT_EQ(Script::ToInput(s.events[5]).kind, device::InputKind::Home);
}

}  // namespace
