// Making a run's address: checked as the page will check it, deflated, in base64url.
#include "host/session/run_link.h"

#include <zlib.h>

#include <vector>

#include "host/common/excerpt.h"
#include "host/script/script.h"
#include "host/session/identity.h"
#include "host/session/run_record.h"
#include "platform/durable_file.h"

#ifndef LEAPWICK_HOMEPAGE
// RunLink turns a run's file into an address in steps that each can refuse it: the site's form,
// the file as a script, its bytes, its claims, then compression and length. What is packed is the
// file's own bytes, not the parsed Script, so the checksum line inside still matches what arrives.
// On failure *error gets a line and *link stays as it was.
#define LEAPWICK_HOMEPAGE "https://leapwick.example/"
#endif

const char* const kDefaultSite = LEAPWICK_HOMEPAGE;

namespace {

// Chromium takes addresses up to 2 MB; others less, so a run is kept well below.
constexpr size_t kMaxLinkBytes = size_t(1) << 20;

// Three bytes become four digits of six bits; a tail of one byte gives two digits and of two gives
// three, with no '=' padding. The single byte 0xFF makes n 0xFF0000, digits 63 and 48: "_w".
std::string Base64Url(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const uint32_t n = uint32_t(bytes[i]) << 16 |
                       (i + 1 < bytes.size() ? uint32_t(bytes[i + 1]) << 8 : 0) |
                       (i + 2 < bytes.size() ? uint32_t(bytes[i + 2]) : 0);
    out += kDigits[n >> 18 & 63];
    out += kDigits[n >> 12 & 63];
    if (i + 1 < bytes.size()) out += kDigits[n >> 6 & 63];
    if (i + 2 < bytes.size()) out += kDigits[n & 63];
  }
  return out;
}

}  // namespace

bool RunLink(const std::string& path, const std::string& site, std::string* link,
             std::string* error) {
  const std::string shown = PrintableText(path);
  if ((site.rfind("https://", 0) != 0 && site.rfind("http://", 0) != 0) ||
      site.find_first_of("# \t\n") != std::string::npos) {
    *error = "--site must be an http or https address without a fragment, not " + Excerpt(site);
    return false;
  }
  Script script;
  if (!LoadScript(path, &script, error)) return false;
  std::vector<uint8_t> bytes;
  std::string why;
  if (durable::ReadFile(path, kMaxScriptBytes, &bytes, &why) != durable::ReadResult::Read) {
    *error = shown + ": cannot read: " + why;
    return false;
  }
  const RunClaims claims = ReadRunClaims(std::string(bytes.begin(), bytes.end()));
  // The page checks what this does before it races the run: a link it would refuse is none.
  const std::string refusal = SentRunRefusal(claims);
  if (!refusal.empty()) {
    *error = shown + ": " + refusal + "; a page would refuse it";
    return false;
  }
  // compressBound gives room for the worst case; compress2 then sets size to the length really
  // used, and the resize below drops the rest.
  uLongf size = compressBound(uLong(bytes.size()));
  std::vector<uint8_t> packed(size);
  if (compress2(packed.data(), &size, bytes.data(), uLong(bytes.size()), Z_BEST_COMPRESSION) !=
      Z_OK) {
    *error = shown + ": cannot compress it";
    return false;
  }
  packed.resize(size);
  const std::string data = Base64Url(packed);
  // Measured after base64url, which adds a third: the limit is reached at 786432 packed bytes.
  if (data.size() > kMaxLinkBytes) {
    *error = shown + ": too long for an address (" + std::to_string(data.size()) + " bytes)";
    return false;
  }
  *link = site + "#run=" + data;
  return true;
}
