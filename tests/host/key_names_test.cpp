// The handheld's key names: each key's name and back, and scripts and the key file knowing the
// same keys through them.
#include "host/config/key_names.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "host/config/key_bindings.h"
#include "host/script/script.h"

namespace {

TEST(KeyNames, EachKeyHasOneNameAndNothingElseIsAKey) {
  const struct {
    const char* name;
    int32_t character;  // -1: no key
  } cases[] = {{"esc", 27}, {"bksp", 8}, {"space", ' '}, {"!", '!'},   {"~", '~'},
               {"#", '#'},  {"A", 'A'},  {"a", 'a'},     {" ", -1},    {"\x7f", -1},
               {"", -1},    {"Esc", -1}, {"ab", -1},     {"\xe9", -1}, {"enter", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t character = -1;
    EXPECT_EQ(ParseHandheldKey(c.name, &character), c.character >= 0);
    EXPECT_EQ(character, c.character);
    if (c.character >= 0) {
      EXPECT_EQ(HandheldKeyName(c.character), c.name);
    }
  }
  for (int32_t unnamed : {0, 7, 9, 13, 31, 127, 128, 255, -1}) {
    SCOPED_TRACE(unnamed);
    EXPECT_EQ(HandheldKeyName(unnamed), "");
  }
}

// Every one-character name and every named key: a script's "key" line and the key file's "key"
// action take exactly the same ones, to the same character, and write them back the same way.
TEST(KeyNames, ScriptsAndTheKeyFileTakeTheSameKeys) {
  std::vector<std::string> names = {"esc", "bksp", "space", "escape", "Space"};
  for (int byte = 1; byte < 256; ++byte) names.push_back(std::string(1, char(byte)));
  for (const std::string& name : names) {
    SCOPED_TRACE(testing::Message() << "key " << int(static_cast<unsigned char>(name[0])));
    // Whitespace splits a script's words and ends a key file's line, so it is never a name.
    if (name.size() == 1 && std::isspace(static_cast<unsigned char>(name[0]))) continue;
    int32_t character = 0;
    const bool known = ParseHandheldKey(name, &character);
    Script script;
    std::string error;
    const bool inScript = ParseScript("10 key " + name + "\n", "s.txt", &script, &error);
    EXPECT_EQ(inScript, known) << error;
    KeyAction action;
    EXPECT_EQ(ParseAction("key " + name, &action), known);
    if (!known) continue;
    ASSERT_EQ(script.events.size(), 1u);
    EXPECT_EQ(script.events[0].character, character);
    EXPECT_EQ(action.character, character);
    EXPECT_EQ(ActionName(action), "key " + name);
  }
}

}  // namespace
