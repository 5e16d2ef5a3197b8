// The release document of the update feed:
//   {"version": "1.2.0", "notes": "…", "pub_date": "2026-01-02T03:04:05Z",
//    "url": "https://…", "signature": "<minisign signature>"}
// or, instead of "url" and "signature", "platforms": {"linux-x86_64": {"url", "signature"},
// "windows-x86_64": {…}, …} with one member per target system and processor.
// Thread-safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "updater/version.h"

namespace korvale::updater {

struct Release {
  // The version as the feed spells it, and parsed.
  std::string version_text;
  Version version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // The download for this program's target and the minisign signature of that file.
  std::string url;
  std::string signature;
};

// Parses `document` and picks the download for `target` (such as "linux-x86_64"): the target's
// member of "platforms" when there is one, otherwise the top-level "url" and "signature".
// Fails with a plain message "invalid update feed: …" when the document is not a release
// document, and "the update feed offers no download for TARGET" when nothing fits the target.
Result<Release> parse_release(std::string_view document, std::string_view target);

// The trusted comment each file of a release is signed with: "korvale-launcher VERSION FILE",
// such as "korvale-launcher 0.4.0 KorvaleLauncher-0.4.0-setup.exe". It ties the signature to one
// version and one file, so that a file signed for an older release cannot be offered as a newer
// one.
std::string release_trusted_comment(std::string_view version, std::string_view file_name);

// True iff `url` starts with "https://" (in any letter case) and names more than that.
bool is_https_url(std::string_view url);

// The file name a download address ends in: its last path segment, without query or fragment.
std::string download_file_name(std::string_view url);

}  // namespace korvale::updater
