// The command-line parser: what each option sets, and the one-line answer to each bad option.
#include "host/options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/host_main.h"

namespace {

// Turns lists of words into a C-style argv and checks what the parser and its follow-up functions
// make of them: the fields set, the exact text of each refusal, the host chosen and the paths
// derived. The words come in by value, so the argv pointers stay good for the whole parse and end
// with the helper's return. Parsed options then go on to ChooseHost, CheckOptionsForHost,
// DataDirFor and SessionPathFor. The data directory test also changes the process environment,
// which the other tests share, and puts it back at its end.
bool Parse(std::vector<std::string> args, HostOptions* options, std::string* error) {
  // Stands for the program name, so the real options begin at argv[1]. It is a string literal
  // behind a cast, so nothing may write through this pointer.
  std::vector<char*> argv = {const_cast<char*>("leapwick")};
  // Taken by reference: a copy of each string would die at the end of its turn and leave its
  // pointer dangling.
  for (std::string& a : args) argv.push_back(a.data());
  return ParseOptions(int(argv.size()), argv.data(), options, error);
}

TEST(Options, EveryOptionSetsItsField) {
  HostOptions o;
  std::string error;
  // Both spellings are mixed, a value as the next word and a value after '='. --home stands right
  // before --mute, so a flag that wrongly took the next word as its value would lose --mute.
  ASSERT_TRUE(Parse({"--host",
                     "headless",
                     "--device=small",
                     "--data-dir",
                     "/tmp/d",
                     "--home",
                     "--mute",
                     "--volume",
                     "35",
                     "--script",
                     "s.txt",
                     "--until",
                     "250",
                     "--frames",
                     "out",
                     "--tones",
                     "t.txt",
                     "--final=f.png",
                     "--wav",
                     "a.wav",
                     "--gif",
                     "a.gif",
                     "--scale",
                     "3",
                     "--no-focus-freeze",
                     "--cells",
                     "blocks"},
                    &o, &error))
      << error;
  EXPECT_EQ(o.host, HostKind::Headless);
  EXPECT_EQ(o.device, device::DeviceType::Small);
  // The Given fields tell a chosen value from a default one, which the value alone cannot:
  // --volume 100 leaves the same volume as no option at all.
  EXPECT_TRUE(o.deviceGiven);
  EXPECT_EQ(o.dataDir, "/tmp/d");
  EXPECT_TRUE(o.home);
  EXPECT_TRUE(o.mute);
  EXPECT_EQ(o.volume, 35);
  EXPECT_TRUE(o.volumeGiven);
  EXPECT_EQ(o.script, "s.txt");
  EXPECT_EQ(o.until, 250);
  EXPECT_EQ(o.frames, "out");
  EXPECT_EQ(o.tones, "t.txt");
  EXPECT_EQ(o.final, "f.png");
  EXPECT_EQ(o.wav, "a.wav");
  EXPECT_EQ(o.gif, "a.gif");
  EXPECT_EQ(o.scale, 3);
  EXPECT_TRUE(o.noFocusFreeze);
  EXPECT_EQ(o.cells, "blocks");

  HostOptions defaults;
  ASSERT_TRUE(Parse({}, &defaults, &error));
  EXPECT_EQ(defaults.host, HostKind::Auto);
  EXPECT_EQ(defaults.device, device::DeviceType::Large);
  EXPECT_FALSE(defaults.deviceGiven);
  // -1 lies outside the accepted range of 0 or more, so an unset limit cannot be mistaken for
  // --until 0.
  EXPECT_EQ(defaults.until, -1);
  EXPECT_EQ(defaults.volume, 100);
  EXPECT_FALSE(defaults.volumeGiven);
  // Both ends of the range are themselves allowed; the table of bad options holds the neighbours
  // -1 and 101.
  for (const char* edge : {"0", "100"}) {
    HostOptions v;
    ASSERT_TRUE(Parse({"--volume", edge}, &v, &error)) << edge;
    EXPECT_EQ(v.volume, std::atoi(edge));
  }
}

TEST(Options, BadOptionsGetOneClearLine) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // A word after a value option is its value even when it starts with a dash, so '--until -5' gets
  // the range message. Quoted text is cut at 40 characters, each unprintable byte counting as one
  // '?': '--b', two for the two-byte letter and 35 of the e's make 40, then '...'. The literals
  // are split after \x9b and \x07 because a hex escape takes in every hex digit that follows it.
  const std::vector<Case> cases = {
      {{"--bogus"}, "unknown option '--bogus' (see --help)"},
      {{"play"}, "unexpected argument 'play' (see --help)"},
      {{"-x"}, "unexpected argument '-x' (see --help)"},
      {{"--until"}, "--until needs a value"},
      {{"--script="}, "--script needs a value"},
      {{"--home=yes"}, "--home takes no value"},
      {{"--host", "tv"}, "--host must be window, terminal, headless or auto, not 'tv'"},
      {{"--device", "medium"}, "--device must be large or small, not 'medium'"},
      {{"--until", "-5"}, "--until must be a tick count (0 or more), not '-5'"},
      {{"--until", "12x"}, "--until must be a tick count (0 or more), not '12x'"},
      {{"--until", "99999999999999999999"},
       "--until must be a tick count (0 or more), not '99999999999999999999'"},
      {{"--scale", "0"}, "--scale must be a whole number from 1 to 64, not '0'"},
      {{"--volume", "101"}, "--volume must be a whole number from 0 to 100, not '101'"},
      {{"--volume", "-1"}, "--volume must be a whole number from 0 to 100, not '-1'"},
      {{"--volume", "50%"}, "--volume must be a whole number from 0 to 100, not '50%'"},
      {{"--volume="}, "--volume needs a value"},
      {{"--cells", "ascii"}, "--cells must be braille or blocks, not 'ascii'"},
      {{"--script", "a", "--replay", "b"}, "--script and --replay cannot be used together"},
      // Outside text is quoted short and printable: a long value is cut, and no byte that could
      // start an escape sequence (ESC, or 0x9B, CSI) reaches the terminal.
      {{"--device", std::string(100000, 'x')},
       "--device must be large or small, not '" + std::string(40, 'x') + "...'"},
      {{"--cells",
        "\x9b"
        "2J\x1b[0m"},
       "--cells must be braille or blocks, not '?2J?[0m'"},
      {{"--b\xc3\xa9" + std::string(60, 'e')},
       "unknown option '--b??" + std::string(35, 'e') + "...' (see --help)"},
      {{"\x07"
        "play"},
       "unexpected argument '?play' (see --help)"},
  };
  for (const Case& c : cases) {
    // Fresh for each row, so a message left by the row before cannot pass for this one's.
    HostOptions o;
    std::string error;
    // The first word labels a failure, so each row needs at least one.
    EXPECT_FALSE(Parse(c.args, &o, &error)) << c.args[0];
    EXPECT_EQ(error, c.error);
  }
}

TEST(Options, HostChoiceAndPerHostChecks) {
  HostOptions o;
  std::string error;
  ASSERT_TRUE(Parse({"--final", "x.pbm"}, &o, &error));
  EXPECT_EQ(ChooseHost(o), HostKind::Headless);  // a headless output implies the headless host
  // Choosing a host and checking the options against it are separate steps: the same options that
  // lead to headless are refused when the window is asked for.
  EXPECT_FALSE(CheckOptionsForHost(o, HostKind::Window, &error));
  // Only this part of the message is fixed here; the words around it may change.
  EXPECT_NE(error.find("need --host headless"), std::string::npos);

  HostOptions record;
  ASSERT_TRUE(Parse({"--record", "r.txt"}, &record, &error));
  // Recording rules out headless alone; which of the other hosts is chosen is left open.
  EXPECT_NE(ChooseHost(record), HostKind::Headless);
  EXPECT_TRUE(CheckOptionsForHost(record, HostKind::Terminal, &error));
  EXPECT_FALSE(CheckOptionsForHost(record, HostKind::Headless, &error));
}

TEST(Options, DataDirectory) {
  const char* savedXdg = std::getenv("XDG_DATA_HOME");
  const char* savedHome = std::getenv("HOME");
  // Copied before the first setenv, which may change or free the text getenv pointed to. After
  // this the two pointers serve only to tell a variable that was unset from one set to nothing.
  std::string xdg = savedXdg ? savedXdg : "", home = savedHome ? savedHome : "";

  setenv("XDG_DATA_HOME", "/x/data", 1);
  setenv("HOME", "/home/p", 1);
  EXPECT_EQ(DefaultDataDir(), "/x/data/leapwick");
  // With XDG_DATA_HOME gone, the path is built from HOME and .local/share.
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(DefaultDataDir(), "/home/p/.local/share/leapwick");
  setenv("XDG_DATA_HOME", "relative", 1);  // the XDG rules ignore a relative path
  EXPECT_EQ(DefaultDataDir(), "/home/p/.local/share/leapwick");

  HostOptions o;
  EXPECT_EQ(DataDirFor(o, HostKind::Headless), "");  // databases in memory
  EXPECT_EQ(DataDirFor(o, HostKind::Terminal), "/home/p/.local/share/leapwick");
  // A directory given by hand wins on every host tried here, headless included.
  o.dataDir = "/given";
  EXPECT_EQ(DataDirFor(o, HostKind::Headless), "/given");
  // Each display sleeps in a file of its own, so either can be played after the other.
  EXPECT_EQ(SessionPathFor(o, HostKind::Window), "/given/session.lws");
  o.device = device::DeviceType::Small;
  EXPECT_EQ(SessionPathFor(o, HostKind::Terminal), "/given/session-small.lws");
  // A data directory alone gives headless no session file; only a session path of its own does, as
  // the next check shows.
  EXPECT_EQ(SessionPathFor(o, HostKind::Headless), "");
  o.session = "/elsewhere.lws";
  EXPECT_EQ(SessionPathFor(o, HostKind::Headless), "/elsewhere.lws");

  // The checks above are all EXPECT, which carries on after a failure, so the environment is
  // always restored. An ASSERT among them would return early and leave the changed variables to
  // later tests.
  if (savedXdg)
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
  if (savedHome)
    setenv("HOME", home.c_str(), 1);
  else
    unsetenv("HOME");
}

TEST(Options, HelpNamesEveryOption) {
  const std::string help = HelpText();
  // The list is kept by hand: a new option is covered only once its name is added. The search is
  // for plain substrings, so a name that begins a longer one would be found inside it.
  for (const char* name : {"--host",       "--device", "--data-dir", "--home",
                           "--mute",       "--record", "--replay",   "--script",
                           "--until",      "--frames", "--tones",    "--final",
                           "--wav",        "--gif",    "--scale",    "--no-focus-freeze",
                           "--cells",      "--keys",   "--help",     "--version",
                           "--show-inputs"})
    EXPECT_NE(help.find(name), std::string::npos) << name;
}

}  // namespace
