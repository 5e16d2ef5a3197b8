/*
 * Takes the product and version words off the front of a trusted comment and compares them with
 * the release on offer. The result means something only after verify_file() has accepted the
 * signature that covers the comment.
 */
#include "updater/release_comment.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/text.h"

namespace korvale::updater {
namespace {

// The next space-separated word of `text`, taken off its front.
std::string_view next_word(std::string_view& text) {
  // A failed search gives npos, which must be cut to the text's size before remove_prefix(). At
  // the end of the text the word is empty, and parse_version() then refuses it.
  const size_t start = std::min(text.find_first_not_of(' '), text.size());
  text.remove_prefix(start);
  const size_t end = std::min(text.find(' '), text.size());
  const std::string_view word = text.substr(0, end);
  text.remove_prefix(end);
  return word;
}

}  // namespace

Result<void> check_release_comment(std::string_view trusted_comment, const Version& offered,
                                   std::string_view offered_text) {
  std::string_view rest = trusted_comment;
  const std::string_view product = next_word(rest);
  const std::string_view version_text = next_word(rest);
  const auto version = parse_version(version_text);
  if (product != kReleaseCommentProduct || !version) {
    return CommandError::message(fmt::format(
        "the update's signature names no release of this launcher (its trusted comment is \"{}\", "
        "not \"{} <version> <file name>\"); the installed program is unchanged",
        printable_text(trusted_comment), kReleaseCommentProduct));
  }
  // Version ordering leaves build metadata out, so it is compared by itself: an offer of 1.2.0+b
  // signed as 1.2.0+a is refused.
  if (*version != offered || version->build != offered.build) {
    return CommandError::message(fmt::format(
        "the update offered as version {} is signed as release {}; the installed program is "
        "unchanged",
        printable_text(offered_text), printable_text(version_text)));
  }
  return {};
}

}  // namespace korvale::updater
