// Finding a race's file: kept runs in the data directory, installed routes beside the program.
#include "host/session/race_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "host/common/excerpt.h"
#include "host/session/run_keeper.h"

#ifndef LEAPWICK_ROUTES_DIR
#define LEAPWICK_ROUTES_DIR "/usr/share/leapwick/routes"
#endif

namespace {

bool IsFile(const std::filesystem::path& path) {
  std::error_code code;
  return std::filesystem::is_regular_file(path, code);
}

// What a path that is there but no regular file is, for the one line that refuses it.
const char* NotAFile(const struct stat& target) {
  if (S_ISDIR(target.st_mode)) return "a directory";
  if (S_ISFIFO(target.st_mode)) return "a FIFO";
  if (S_ISCHR(target.st_mode)) return "a character device";
  if (S_ISBLK(target.st_mode)) return "a block device";
  if (S_ISSOCK(target.st_mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

std::vector<std::string> RouteNames() {
  return {"fastest", "fastest-1-1", "fastest-1-2", "fastest-1-3"};
}

std::string RoutesFolder() {
  std::vector<std::filesystem::path> places;
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    // bin/leapwick beside share/leapwick/routes, installed or in the build tree (host/leapwick).
    places.push_back(
        std::filesystem::path(std::string(self, size_t(n))).parent_path().parent_path() /
        "share/leapwick/routes");
  }
  places.push_back(LEAPWICK_ROUTES_DIR);
  for (const std::filesystem::path& place : places) {
    if (IsFile(place / "fastest.txt")) return place.string();
  }
  return {};
}

bool RaceFile(const std::string& name, const std::string& dataDir, std::string* path,
              std::string* error) {
  const std::vector<std::string> routes = RouteNames();
  if (name == "best" || name == "best-assisted") {
    if (dataDir.empty()) {
      *error = "--race " + name + ": no data directory keeps runs here (give --data-dir)";
      return false;
    }
    const bool clean = name == "best";
    *path = (std::filesystem::path(dataDir) / "runs" /
             (clean ? RunKeeper::kBestName : RunKeeper::kAssistedName))
                .string();
    struct stat link {};
    if (::lstat(path->c_str(), &link) != 0 && errno == ENOENT) {
      *error = clean ? "--race best: no best run yet; finish a game from 1-1 by hand, with no "
                       "assist, and it is kept"
                     : "--race best-assisted: no assisted run yet";
      return false;
    }
    return RaceFileReadable(name, *path, error);
  }
  if (std::find(routes.begin(), routes.end(), name) != routes.end()) {
    const std::string folder = RoutesFolder();
    if (folder.empty()) {
      *error = "--race " + name + ": the routes installed with the game are not found";
      return false;
    }
    *path = (std::filesystem::path(folder) / (name + ".txt")).string();
    return true;
  }
  *path = name;  // a file of the player's: LoadScript says why one that is missing is
  return RaceFileReadable(name, *path, error);
}

bool RaceFileReadable(const std::string& name, const std::string& path, std::string* error) {
  const std::string shown =
      "--race " + PrintableText(name) + (name == path ? "" : ": " + PrintableText(path));
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0) {
    if (errno == ENOENT) {
      struct stat link {};
      if (::lstat(path.c_str(), &link) == 0) {
        *error = shown + ": a symbolic link that leads nowhere";
        return false;
      }
    }
    return true;  // LoadScript names what is wrong with it
  }
  // A race is a kept run: reading a FIFO would wait for a writer, a device may never end.
  if (!S_ISREG(target.st_mode)) {
    *error = shown + ": " + NotAFile(target) + ", not a file; a race is read from a run's file";
    return false;
  }
  return true;
}
