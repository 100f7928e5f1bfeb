// The handheld's key names: the three named keys and the printable characters between them.
#include "host/config/key_names.h"

namespace {

struct NamedKey {
  const char* name;
  int32_t character;
};
constexpr NamedKey kNamed[] = {
    {"esc", kHandheldEscape}, {"bksp", kHandheldBackspace}, {"space", kHandheldSpace}};

// A key that types itself: visible ASCII, '!' to '~' (the space has its name).
bool Printable(int32_t character) {
  return character > kHandheldSpace && character <= '~';
}

}  // namespace

bool ParseHandheldKey(std::string_view name, int32_t* character) {
  for (const NamedKey& key : kNamed) {
    if (name == key.name) {
      *character = key.character;
      return true;
    }
  }
  if (name.size() != 1 || !Printable(static_cast<unsigned char>(name[0]))) return false;
  *character = static_cast<unsigned char>(name[0]);
  return true;
}

std::string HandheldKeyName(int32_t character) {
  for (const NamedKey& key : kNamed) {
    if (character == key.character) return key.name;
  }
  if (Printable(character)) return std::string(1, static_cast<char>(character));
  return {};
}
