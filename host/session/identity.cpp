// The identity of the program, the game and the platform's scheduling, as files name it.
#include "host/session/identity.h"

#include <cstdio>

#include "platform/device/device.h"

// Writes an identity as one line of text, reads it back, and words the note for a file whose
// identity differs. The literals here and in ParseIdentity must change together, or stored
// identities no longer parse.
std::string BuildIdentity::Text() const {
  return "leapwick " + program + ", game " + game + ", platform " + std::to_string(platform);
}

BuildIdentity CurrentIdentity() {
  return {ProgramVersion(), GameModuleIdentity(), device::kSchedulingVersion};
}

// *identity is written only once every check has passed, so a false leaves it untouched.
bool ParseIdentity(const std::string& text, BuildIdentity* identity) {
  const std::string program = "leapwick ";
  const std::string game = ", game ";
  const std::string platform = ", platform ";
  if (text.rfind(program, 0) != 0) return false;
  const size_t gameAt = text.find(game, program.size());
  if (gameAt == std::string::npos) return false;
  const size_t platformAt = text.find(platform, gameAt + game.size());
  if (platformAt == std::string::npos) return false;
  BuildIdentity read;
  read.program = text.substr(program.size(), gameAt - program.size());
  // With "leapwick 1.0.0, game 0123456789abcdef, platform 1", gameAt is 14 and platformAt 37, so
  // 16 characters are taken from 21.
  read.game = text.substr(gameAt + game.size(), platformAt - gameAt - game.size());
  const std::string number = text.substr(platformAt + platform.size());
  if (read.program.empty() || read.game.empty() || number.empty() || number.size() > 9 ||
      number.find_first_not_of("0123456789") != std::string::npos ||
      read.program.find_first_of(", \n") != std::string::npos ||
      read.game.find_first_of(", \n") != std::string::npos)
    return false;
  // At most nine digits got here, so stoul cannot throw and 999999999 still fits 32 bits.
  read.platform = static_cast<uint32_t>(std::stoul(number));
  *identity = read;
  return true;
}

std::string OtherIdentityNote(const std::string& what, const std::string& text) {
  if (text.empty()) return {};
  BuildIdentity identity;
  if (!ParseIdentity(text, &identity))
    return what + " names an identity this program cannot read; it may not replay as it was";
  // A differing program version alone gives no note.
  if (identity.SameBehaviour(CurrentIdentity())) return {};
  return what + " was made by " + identity.Text() + ", not this " + CurrentIdentity().Text() +
         "; it may not replay as it was";
}
