// RimSprintf: conversions, widths, truncation at the buffer size and formats that try to misbehave.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/rim.h"

namespace {

// The rows pair a finished text with a call made while the array is built, so both are plain
// strings by the time the loop compares them.
TEST(RimSprintf, FormatsTheConversionsTheGameUses) {
  struct Case {
    std::string expected;
    std::string actual;
  };
  // Copying into std::string lets the text outlive the 64-byte buffer, and the copy ends at the
  // terminator RimSprintf wrote.
  auto run = [](auto... values) {
    char buffer[64];
    RimSprintf(buffer, sizeof buffer, values...);
    return std::string(buffer);
  };
  // A width pads but does not cut: "%4d" of 7 gives three spaces and the digit, "%-4d" puts the
  // spaces after it, and "%2s" still prints all six letters of "abcdef". INT32_MIN has its own row
  // because its magnitude does not fit a positive int32_t.
  const Case cases[] = {
      {"WORLD 1-2", run("WORLD %d-%d", 1, 2)},
      {"     * 3", run("     * %d", 3)},
      {" 000000 @*00  1-3  ", run(" 000000 @*00  %d-%d  ", 1, 3)},
      {"100%", run("%d%%", 100)},
      {"-42 and 0", run("%d and %d", -42, 0)},
      {"-2147483648", run("%d", static_cast<int>(INT32_MIN))},
      {"   7|7   |", run("%4d|%-4d|", 7, 7)},
      {"  ab|ab  |abcdef", run("%4s|%-4s|%2s", "ab", "ab", "abcdef")},
      {"x", run("%sx", "")},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(RimSprintf, TruncatesAtTheBufferSizeAndAlwaysTerminates) {
  char buffer[16];
  std::memset(buffer, '#', sizeof buffer);
  // Size 6 holds five characters and the terminator. The result counts what was stored, 5, not the
  // 9 characters of the uncut text that snprintf would report.
  EXPECT_EQ(RimSprintf(buffer, 6, "WORLD %d-%d", 1, 2), 5);
  EXPECT_STREQ(buffer, "WORLD");
  EXPECT_EQ(buffer[6], '#') << "wrote past the size it was given";

  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(RimSprintf(buffer, 4, "%d", 123456), 3);
  EXPECT_STREQ(buffer, "123");
  // Padding counts against the size too: "a" and nine spaces are cut to three characters.
  EXPECT_EQ(RimSprintf(buffer, 4, "%-10s", "a"), 3);
  EXPECT_STREQ(buffer, "a  ");
  EXPECT_EQ(RimSprintf(buffer, 1, "anything %d", 5), 0);
  EXPECT_STREQ(buffer, "");

  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(RimSprintf(buffer, 0, "abc"), 0);
  EXPECT_EQ(RimSprintf(buffer, -5, "abc"), 0);
  EXPECT_EQ(RimSprintf(nullptr, 10, "abc"), 0);
  EXPECT_EQ(buffer[0], '#') << "a size of 0 or less must leave the buffer alone";
}

TEST(RimSprintf, HostileFormatsStayInBoundsAndReadNoMissingValues) {
  auto run = [](const char* format, auto... values) {
    char buffer[32];
    const int32_t n = RimSprintf(buffer, sizeof buffer, format, values...);
    EXPECT_EQ(static_cast<size_t>(n), std::strlen(buffer)) << format;
    return std::string(buffer);
  };
  EXPECT_EQ(run("%d %s %d"), "  ") << "conversions without values print nothing";
  EXPECT_EQ(run("%s|%d", 5, "text"), "|") << "values of the other kind print nothing";
  EXPECT_EQ(run("%q%x%n%p", 1), "%q%x%n%p") << "unknown conversions print as they stand";
  EXPECT_EQ(run("50%"), "50");
  EXPECT_EQ(run("%-"), "");
  // The width is beyond 32 bits, and the output still stops at 31 spaces plus the terminator.
  EXPECT_EQ(run("%999999999999d", 1), std::string(31, ' ')) << "huge widths are cut";
  EXPECT_EQ(run("%s", static_cast<const char*>(nullptr)), "");
  EXPECT_EQ(run(nullptr), "");
  const std::string longText(1000, 'z');
  EXPECT_EQ(run("%s%s", longText.c_str(), "tail"), std::string(31, 'z'));
}

}  // namespace
