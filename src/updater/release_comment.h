// Reading back the trusted comment of a signed release file (release_trusted_comment(),
// "korvale-launcher <version> <file name>") from its verified signature: the signature then
// vouches for the version as well as the bytes, so a signed older release cannot be offered as a
// newer one.
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "updater/release.h"
#include "updater/version.h"

namespace korvale::updater {

// The first word of every release's trusted comment.
inline constexpr std::string_view kReleaseCommentProduct = "korvale-launcher";

// Succeeds when the verified `trusted_comment` names the release `offered` (spelled
// `offered_text` in the feed): its first word is kReleaseCommentProduct and its second a semantic
// version equal to `offered`, build metadata included. Otherwise fails with a plain message that
// says which release the signature names, if any, and that the installed program is unchanged.
Result<void> check_release_comment(std::string_view trusted_comment, const Version& offered,
                                   std::string_view offered_text);

}  // namespace korvale::updater
