// The whole program played through its headless host with input scripts only: start-up, the
// menu, starting, pausing, leaving and resuming a game, skipping levels, the home screen.
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "render/pictures.h"
#include "tests/e2e/headless_run.h"

namespace {

// Where the large display's world screen writes "WORLD 1-n" and the lives line.
constexpr int32_t kWorldTextTop = 78, kWorldTextBottom = 90;
// Upper and lower edge of the lives line. The level-skip test hands both bands to Differences,
// which counts changes inside a band separately from those outside it.
constexpr int32_t kLivesTop = 100, kLivesBottom = 120;

// Both displays are compared with the complete title picture, so a single differing pixel fails.
// The second script selects the small display in its first line; the other runs on the large one
// by default.
TEST(EndToEnd, StartUpShowsTheTitlePicture) {
  HeadlessRun large = RunHeadless("startup_large", "1 shot start\n", {"--until", "5"});
  ASSERT_EQ(large.status, 0);
  EXPECT_EQ(large.shots["start"], FrameOf(TitlePictureLarge));
  HeadlessRun small =
      RunHeadless("startup_small", "device small\n1 shot start\n", {"--until", "5"});
  ASSERT_EQ(small.status, 0);
  EXPECT_EQ(small.shots["start"], FrameOf(TitlePictureSmall));
}

// The click at tick 10 opens the menu and the one at tick 20 picks its first item. The world
// screen then has to stay the same from tick 21 to tick 119 and be gone at tick 120, which is 100
// ticks after the choice.
TEST(EndToEnd, ClickClickStartsLevelOneWithTheWorldScreenFor100Ticks) {
  HeadlessRun run = RunHeadless("start_game",
                                "10 click\n"
                                "15 shot menu\n"
                                "20 click\n"
                                "21 shot world_first\n"
                                "119 shot world_last\n"
                                "120 shot playing\n"
                                "200 shot later\n");
  ASSERT_EQ(run.status, 0);
  const Frame title = FrameOf(TitlePictureLarge);
  EXPECT_NE(run.shots["menu"], title);
  EXPECT_NE(run.shots["world_first"], title);
  EXPECT_EQ(run.shots["world_first"], run.shots["world_last"]);
  EXPECT_NE(run.shots["playing"], run.shots["world_last"]);
  EXPECT_NE(run.shots["playing"], title);
  EXPECT_NE(run.shots["later"], run.shots["playing"]) << "the first walker is on its way";
}

// Pausing and resuming are tried with different letter cases, P and then p. The frame from tick
// 200 serves as the reference for both, so the test relies on nothing visible changing between
// that shot and the key at tick 205.
TEST(EndToEnd, PWritesPausedOverTheFrameAndPAgainGoesOnFromThere) {
  HeadlessRun run = RunHeadless("pause",
                                "10 click\n20 click\n"
                                "200 shot before\n"
                                "205 key P\n"
                                "206 shot paused\n"
                                "300 shot still_paused\n"
                                "305 key p\n"
                                "306 shot resumed\n");
  ASSERT_EQ(run.status, 0);
  int32_t inside = 0, outside = 0;
  // "PAUSED" on text row 9 of the 8-pixel font: 48 wide, centred.
  run.shots["paused"].Differences(run.shots["before"], 56, 72, 104, 80, &inside, &outside);
  // The box follows from the text: 48 pixels centred on a width of 160 run from 56 to 104, and
  // text row 9 of 8 pixels covers 72 to 80. Some pixels must change in it and none around it.
  EXPECT_GT(inside, 0);
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(run.shots["still_paused"], run.shots["paused"]) << "nothing moves while paused";
  EXPECT_EQ(run.shots["resumed"], run.shots["before"]);
}

// The five rolls at ticks 130 to 170 move the player away from the start, so that a resumed game
// can be told from a new one. The last shot of play is taken one tick before Escape, and the first
// one after resuming must match it exactly.
TEST(EndToEnd, EscapeAsksAndYesKeepsTheGameForResume) {
  HeadlessRun run = RunHeadless("escape_resume",
                                "10 click\n20 click\n"
                                "130 down repeat 5 every 10\n"
                                "214 shot playing\n"
                                "215 key esc\n"
                                "225 shot question\n"
                                "230 click\n"
                                "240 shot title\n"
                                "250 click\n"
                                "260 down\n"
                                "270 click\n"
                                "271 shot resumed\n"
                                "290 shot going_on\n");
  ASSERT_EQ(run.status, 0);
  EXPECT_NE(run.shots["question"], run.shots["playing"]);
  EXPECT_EQ(run.shots["title"], FrameOf(TitlePictureLarge));
  // "Resume Game" is the next available item now, and it shows the same game, unannounced.
  EXPECT_EQ(run.shots["resumed"], run.shots["playing"]);
  EXPECT_NE(run.shots["going_on"], run.shots["resumed"]) << "the timer runs again";
}

// Escape on the save question answers Yes, as the question box does: the game is kept.
TEST(EndToEnd, EscapeTwiceKeepsTheGameForResume) {
  // Same course as the test above, except that the question is answered at tick 230 by a second
  // Escape instead of a click.
  HeadlessRun run = RunHeadless("escape_twice",
                                "10 click\n20 click\n"
                                "130 down repeat 5 every 10\n"
                                "214 shot playing\n"
                                "215 key esc\n"
                                "230 key esc\n"
                                "240 shot title\n"
                                "250 click\n260 down\n270 click\n"
                                "271 shot resumed\n");
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.shots["title"], FrameOf(TitlePictureLarge));
  EXPECT_EQ(run.shots["resumed"], run.shots["playing"]);
}

// "High Scores" is never available, not even when "Resume Game" is: two rolls from "Start
// Game" pass "Resume Game" and skip "High Scores" to reach "Skip to Level 2".
TEST(EndToEnd, HighScoresStayUnavailableWithAGameToResume) {
  HeadlessRun skip = RunHeadless("scores_skip", "10 click\n20 down\n30 click\n50 shot world\n");
  // The y at tick 210 keeps the game, so the menu has one more available item and needs a second
  // roll. If "High Scores" could be chosen, that roll would stop there and the world screen would
  // not appear.
  HeadlessRun saved = RunHeadless("scores_saved",
                                  "10 click\n20 click\n200 key esc\n210 key y\n"
                                  "230 click\n240 down\n245 down\n250 click\n270 shot world\n");
  ASSERT_EQ(skip.status, 0);
  ASSERT_EQ(saved.status, 0);
  EXPECT_EQ(saved.shots["world"], skip.shots["world"]);
}

// Answering no to the question, or leaving play through the home screen while running, keeps no
// game: the roll from "Start Game" then skips past "Resume Game" to "Skip to Level 2".
TEST(EndToEnd, NoAndTheHomeKeyLeaveNothingToResume) {
  // The reference: with no game kept, one roll from "Start Game" lands on "Skip to Level 2". Had
  // either of the other runs kept its game, the same roll would stop on "Resume Game" and the last
  // shot would show that game instead.
  HeadlessRun skip = RunHeadless("no_resume_skip", "10 click\n20 down\n30 click\n50 shot world\n");
  HeadlessRun no = RunHeadless("no_resume_no",
                               "10 click\n20 click\n200 key esc\n210 key n\n220 shot title\n"
                               "230 click\n240 down\n250 click\n270 shot world\n");
  HeadlessRun home = RunHeadless("no_resume_home",
                                 "10 click\n20 click\n200 home\n210 click\n220 shot title\n"
                                 "230 click\n240 down\n250 click\n270 shot world\n");
  const Frame title = FrameOf(TitlePictureLarge);
  // All three world shots are taken 20 ticks after the choosing click, well within the 100 ticks
  // of the world screen, so the frames can be compared whole.
  for (HeadlessRun* run : {&no, &home}) {
    ASSERT_EQ(run->status, 0);
    EXPECT_EQ(run->shots["title"], title);
    EXPECT_EQ(run->shots["world"], skip.shots["world"]);
  }
}

// The world screen of an ordinary new game is the reference. A skipped start may differ from it in
// the level text but not in the lives line, which shows the three lives without having to read any
// digits.
TEST(EndToEnd, SkipToLevelTwoAndThreeStartThereWithThreeLives) {
  HeadlessRun one = RunHeadless("skip_none", "10 click\n20 click\n40 shot world\n");
  HeadlessRun two = RunHeadless("skip_two", "10 click\n20 down\n30 click\n50 shot world\n");
  HeadlessRun three =
      RunHeadless("skip_three", "10 click\n20 down\n25 down\n30 click\n50 shot world\n");
  ASSERT_EQ(one.status, 0);
  ASSERT_EQ(two.status, 0);
  ASSERT_EQ(three.status, 0);
  const Frame& start = one.shots["world"];
  for (HeadlessRun* skip : {&two, &three}) {
    int32_t worldText = 0, elsewhere = 0;
    skip->shots["world"].Differences(start, 0, kWorldTextTop, 160, kWorldTextBottom, &worldText,
                                     &elsewhere);
    EXPECT_GT(worldText, 0) << "another level is announced";
    int32_t lives = 0, notLives = 0;
    skip->shots["world"].Differences(start, 0, kLivesTop, 160, kLivesBottom, &lives, &notLives);
    EXPECT_EQ(lives, 0) << "the same three lives";
  }
  // Both differ from level one, but only this comparison shows that the second roll led to another
  // level than the first.
  EXPECT_NE(two.shots["world"], three.shots["world"]);
}

// Escape on the title does not end the program: the click at tick 30 brings back the same title
// picture that was shown before.
TEST(EndToEnd, EscapeOnTheTitleGoesHomeAndAClickComesBack) {
  HeadlessRun run = RunHeadless("home_and_back",
                                "10 key esc\n"
                                "20 shot home\n"
                                "30 click\n"
                                "40 shot back\n");
  ASSERT_EQ(run.status, 0);
  const Frame title = FrameOf(TitlePictureLarge);
  EXPECT_NE(run.shots["home"], title);
  EXPECT_EQ(run.shots["back"], title);
}

// The rolls come every 10 ticks from 130 to 3120, enough to walk into the walker again after each
// lost life. No shot is needed, as the check uses the last frame of the run. Rolls that arrive
// after the game is over leave the title as it is.
TEST(EndToEnd, WalkingIntoTheFirstWalkerThreeTimesEndsOnTheTitle) {
  HeadlessRun run = RunHeadless("game_over",
                                "10 click\n20 click\n"
                                "130 down repeat 300 every 10\n");
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.final, FrameOf(TitlePictureLarge));
  EXPECT_FALSE(run.tones.empty()) << "sounds are on in a new installation: the jingles play";
}

}  // namespace

namespace {

// One line of the tone log without its length, which the checks do not need.
struct ToneLine {
  int64_t startMs;
  int32_t frequency;
};

// Keeps the order of the log, on which the search for the first note after the pause depends.
std::vector<ToneLine> Parse(const std::vector<std::string>& lines) {
  std::vector<ToneLine> tones;
  for (const std::string& line : lines) {
    ToneLine t{};
    int32_t length = 0;
    // All three numbers must be there for a line to count; the length is read for this purpose
    // only. SCNd64 matches the 64-bit start time on every platform, where a plain %d would not.
    if (std::sscanf(line.c_str(), "%" SCNd64 " %d %d", &t.startMs, &t.frequency, &length) == 3) {
      tones.push_back(t);
    }
  }
  return tones;
}

// Sounds are off, so every logged tone belongs to the tune. A tick is 10 milliseconds here: the
// pause at tick 300 falls at 3000 ms and its end at tick 600 falls at 6000 ms.
TEST(EndToEnd, UnpausingStartsTheLevelTuneAgainFromItsBeginning) {
  HeadlessRun run = RunHeadless("pause_music",
                                "set music on\nset sounds off\n"
                                "10 click\n20 click\n"
                                "300 key P\n"
                                "600 key p\n",
                                {"--until", "900"});
  ASSERT_EQ(run.status, 0);
  const std::vector<ToneLine> tones = Parse(run.tones);
  // Must stop the test when there are no tones, because front() on an empty vector is undefined.
  ASSERT_FALSE(tones.empty());
  const ToneLine first = tones.front();
  EXPECT_LT(first.startMs, 3000);
  // Will point to the first note at or after 6000 ms. It refers to an element of `tones`, which
  // must not change after the loop.
  const ToneLine* again = nullptr;
  for (const ToneLine& t : tones) {
    // The tune stops at its next note after the pause; the longest wait between notes is
    // under 1.3 seconds.
    if (t.startMs >= 4300 && t.startMs < 6000)
      ADD_FAILURE() << "a note while paused at " << t.startMs;
    if (t.startMs >= 6000 && again == nullptr) again = &t;
  }
  ASSERT_NE(again, nullptr);
  // The restart takes place at the very tick of the key, not at the point where the interrupted
  // tune would have had its next note. Together with the matching frequency this shows the tune
  // beginning anew.
  EXPECT_EQ(again->startMs, 6000);
  EXPECT_EQ(again->frequency, first.frequency);
}

}  // namespace

namespace {

// A script that plays each level to its flag pole: finishing a level announces the next with the
// lives unchanged, exactly as skipping to that level from the menu does with three lives.
TEST(EndToEnd, PlayingThroughALevelAnnouncesTheNextWithTheSameLives) {
  std::ifstream file(std::string(LEAPWICK_SOURCE_DIR) + "/tests/playthroughs/whole_game.txt");
  // The `{}` is a default-constructed stream iterator, which marks the end of the input, so the
  // whole file is read.
  const std::string script((std::istreambuf_iterator<char>(file)), {});
  // A file that could not be opened also gives an empty string, so this catches a missing script
  // before a run without input is mistaken for a failed route.
  ASSERT_FALSE(script.empty());
  HeadlessRun route = RunHeadless("whole_game", script);
  HeadlessRun two = RunHeadless("route_skip_two", "10 click\n20 down\n30 click\n50 shot world\n");
  HeadlessRun three =
      RunHeadless("route_skip_three", "10 click\n20 down\n25 down\n30 click\n50 shot world\n");
  ASSERT_EQ(route.status, 0);
  // The shot names come from the script, which must take them while the world screen is up. The
  // whole frame is compared, so a life lost on the way would show as a difference in the lives
  // line.
  EXPECT_EQ(route.shots["world-1-2"], two.shots["world"]);
  EXPECT_EQ(route.shots["world-1-3"], three.shots["world"]);
}

}  // namespace

namespace {

// Differs from leaving a running game through the home screen, which keeps nothing. The reference
// shot is taken one tick before the pause, so the resumed frame must also be free of the "PAUSED"
// text.
TEST(EndToEnd, TheHomeKeyWhilePausedKeepsTheGameForResume) {
  HeadlessRun run = RunHeadless("home_paused",
                                "10 click\n20 click\n"
                                "204 shot before\n"
                                "205 key P\n"
                                "210 home\n"
                                "220 click\n"
                                "230 shot title\n"
                                "240 click\n250 down\n260 click\n"
                                "261 shot resumed\n");
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.shots["title"], FrameOf(TitlePictureLarge));
  EXPECT_EQ(run.shots["resumed"], run.shots["before"]);
}

TEST(EndToEnd, ExitAndBackspaceOnTheTitleEndNothing) {
  // Backspace is ignored; "Exit", the menu's last item, only brings the home screen forward.
  HeadlessRun run = RunHeadless("exit",
                                "10 key bksp\n"
                                "20 shot after_backspace\n"
                                "30 click\n"
                                "40 down repeat 6 every 5\n"
                                "80 click\n"
                                "90 shot home\n"
                                "100 click\n"
                                "110 shot back\n"
                                "120 click\n130 click\n"
                                "140 shot playing\n");
  // Six rolls at ticks 40 to 65 take the selection from "Start Game" to the end of the menu, and
  // the click at tick 80 picks "Exit". A program that ended there could not deliver the later
  // shots.
  ASSERT_EQ(run.status, 0);
  const Frame title = FrameOf(TitlePictureLarge);
  EXPECT_EQ(run.shots["after_backspace"], title);
  EXPECT_NE(run.shots["home"], title);
  EXPECT_EQ(run.shots["back"], title);
  EXPECT_NE(run.shots["playing"], title) << "the loop goes on: a new game starts";
}

}  // namespace
