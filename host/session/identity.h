// What a session, a slot or a run was made by: the program's version, the game module's identity
// (a hash of its sources, made by the build) and the version of the handheld's scheduling.
#pragma once

#include <cstdint>
#include <string>

// Both made by the build (tools/game_identity.cmake).
const char* GameModuleIdentity();
const char* ProgramVersion();

struct BuildIdentity {
  std::string program;    // "1.0.0"
  std::string game;       // 16 hexadecimal digits
  uint32_t platform = 0;  // device::kSchedulingVersion

  // "leapwick 1.0.0, game 0123456789abcdef, platform 1": how files hold it and notes say it.
  std::string Text() const;
  // The same game on the same scheduling replays a log as it was, whatever the program's version.
  bool SameBehaviour(const BuildIdentity& other) const {
    return game == other.game && platform == other.platform;
  }
};

// This program's.
BuildIdentity CurrentIdentity();
// Reads Text()'s form; false for anything else.
bool ParseIdentity(const std::string& text, BuildIdentity* identity);
// The one line said of a file made by another identity, "" when it is this one's or tells none.
// `what` names the file ("slot 2", "session.lws").
std::string OtherIdentityNote(const std::string& what, const std::string& text);
