// What the config directory's plain-text files share: their lines, read the same way, and the
// directories they live in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The text without spaces and tabs around it (and a Windows line end).
std::string_view TrimConfigText(std::string_view text);

// Calls `line` with the number and the trimmed text of every line that is neither blank nor a
// `#` comment, in order.
void ForEachConfigLine(std::string_view text,
                       const std::function<void(int32_t number, std::string_view line)>& line);

// A file's bad lines are said up to this many, the rest counted in one more line: a file of
// thousands of bad lines must not flood standard error.
constexpr size_t kBadLinesSaid = 5;
// Keeps the first kBadLinesSaid of the warnings from `from` on (those of one file) and puts
// "FILE: N more bad lines, not listed" after them.
void LimitBadLines(const std::string& file, size_t from, std::vector<std::string>* warnings);

// Makes `path` and every directory above it that is missing; false when one cannot be made.
bool MakeDirectories(const std::string& path);

// Reads a small config file into *text, without the UTF-8 byte-order mark some editors put at
// its start. False without a word when it does not exist; false with one warning
// "PATH: reason; <consequence>" when it cannot be read or is not a small regular file.
bool ReadConfigFile(const std::string& path, const char* consequence, std::string* text,
                    std::vector<std::string>* warnings);
// True when a file stands at `path` that ReadConfigFile cannot read (too large, unreadable): it is
// the player's to mend and is never written over. *why says why.
bool ConfigFileUnreadable(const std::string& path, std::string* why);
