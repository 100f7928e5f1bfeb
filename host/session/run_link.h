// A run sent as an address: its file compressed (zlib's deflate) and written in base64url into
// the page's URL fragment, `SITE#run=DATA`, which the page reads back, checks and races.
#pragma once

#include <string>

// The address of the run in `path` on the page at `site`. False with one line in *error for a
// file that is no kept run with its checksum and identity (a page refuses anything else), or a
// site that is no http(s) address.
bool RunLink(const std::string& path, const std::string& site, std::string* link,
             std::string* error);
// The page's address by default: the project's own site.
extern const char* const kDefaultSite;
