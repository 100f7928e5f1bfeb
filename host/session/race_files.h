// Where a race's run comes from: a file the player names, the best run the data directory keeps
// (`best`, played by hand with no assist; `best-assisted`), or one of the fastest routes installed
// with the game (`fastest` for the whole game, `fastest-1-1`, `fastest-1-2`, `fastest-1-3` for one
// level).
#pragma once

#include <string>
#include <vector>

// The names of the installed routes, for messages and --help.
std::vector<std::string> RouteNames();
// The folder of the installed routes: beside the program (share/leapwick/routes next to its
// bin/), else where it was installed to. Empty when neither holds them.
std::string RoutesFolder();
// The file a --race NAME means; false with one line in *error for a name that is none.
bool RaceFile(const std::string& name, const std::string& dataDir, std::string* path,
              std::string* error);
// False with one line in *error when `path` (what --race `name` means) is there but is no regular
// file (a FIFO, a directory, a device), which a race never reads.
bool RaceFileReadable(const std::string& name, const std::string& path, std::string* error);
