/*
 * Turns the feed's JSON text into a Release for one target, and holds the small text rules for
 * release addresses and trusted comments. parse_release() reads the version, the notes, the date
 * and then the download, and returns the first fault it meets. The member readers pass their
 * errors up unchanged, so the message names the exact member. Address schemes are not judged
 * during parsing; the updater does that with is_https_url() before it connects.
 */
#include "updater/release.h"

#include <cctype>

#include <fmt/format.h>

#include "common/json.h"

namespace korvale::updater {
namespace {

CommandError invalid(std::string_view why) {
  return CommandError::message(fmt::format("invalid update feed: {}", why));
}

// An optional text member: absent and null give nothing, any other non-text is a fault.
Result<std::optional<std::string>> optional_text(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null())
    return std::optional<std::string>();
  if (!found->is_string())
    return invalid(fmt::format("\"{}\" is not a text", key));
  return std::optional<std::string>(found->get<std::string>());
}

// Absent, null and empty all count as missing. `where` is put before the key, so a fault inside a
// platform entry reads "platforms"."linux-x86_64"."url" is missing.
Result<std::string> required_text(const Json& object, const char* key, std::string_view where) {
  auto text = optional_text(object, key);
  if (!text)
    return std::move(text).error();
  if (!text->has_value() || (*text)->empty())
    return invalid(fmt::format("{}\"{}\" is missing", where, key));
  return std::move(**text);
}

struct Download {
  std::string url;
  std::string signature;
};

Result<Download> download_of(const Json& object, std::string_view where) {
  auto url = required_text(object, "url", where);
  if (!url)
    return std::move(url).error();
  auto signature = required_text(object, "signature", where);
  if (!signature)
    return std::move(signature).error();
  return Download{std::move(*url), std::move(*signature)};
}

// An entry for the target is binding: if it is faulty, its error is returned and the top-level
// download is not tried. The top level serves only when "platforms" is absent, null or lacks the
// target.
Result<Download> pick_download(const Json& document, std::string_view target) {
  const auto platforms = document.find("platforms");
  if (platforms != document.end() && !platforms->is_null()) {
    if (!platforms->is_object())
      return invalid("\"platforms\" is not an object");
    const auto entry = platforms->find(std::string(target));
    if (entry != platforms->end()) {
      if (!entry->is_object())
        return invalid(fmt::format("\"platforms\".\"{}\" is not an object", target));
      return download_of(*entry, fmt::format("\"platforms\".\"{}\".", target));
    }
  }
  // One of the two members is enough to choose this form, so a feed with "url" but no "signature"
  // is told what is missing instead of that it offers no download.
  if (document.contains("url") || document.contains("signature"))
    return download_of(document, "");
  return CommandError::message(fmt::format("the update feed offers no download for {}", target));
}

}  // namespace

Result<Release> parse_release(std::string_view document, std::string_view target) {
  // With exceptions off, malformed text gives a discarded value, which must be tested before any
  // member is looked up.
  const Json json = Json::parse(document, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded())
    return invalid("not a JSON document");
  if (!json.is_object())
    return invalid("not a JSON object");
  Release release;
  auto version = required_text(json, "version", "");
  if (!version)
    return std::move(version).error();
  const auto parsed = parse_version(*version);
  if (!parsed)
    return invalid(fmt::format("\"{}\" is not a semantic version", *version));
  // The text is moved only after its last use in the error message above. The parsed version holds
  // its own strings and does not point into it.
  release.version_text = std::move(*version);
  release.version = *parsed;
  auto notes = optional_text(json, "notes");
  if (!notes)
    return std::move(notes).error();
  release.notes = std::move(*notes);
  auto pub_date = optional_text(json, "pub_date");
  if (!pub_date)
    return std::move(pub_date).error();
  release.pub_date = std::move(*pub_date);
  auto download = pick_download(json, target);
  if (!download)
    return std::move(download).error();
  release.url = std::move(download->url);
  release.signature = std::move(download->signature);
  return release;
}

// check_release_comment() reads this back word by word, so the product must stay first and the
// version second, separated by spaces.
std::string release_trusted_comment(std::string_view version, std::string_view file_name) {
  return fmt::format("korvale-launcher {} {}", version, file_name);
}

bool is_https_url(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  // The bare scheme, 8 characters long, is refused as well; the test also keeps the loop below
  // within the text.
  if (url.size() <= kScheme.size())
    return false;
  for (size_t i = 0; i < kScheme.size(); ++i) {
    // std::tolower() is undefined for negative values, which a plain char can hold for non-ASCII
    // bytes.
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i])
      return false;
  }
  return true;
}

std::string download_file_name(std::string_view url) {
  // The query goes first because it may hold slashes itself: "dir/app.exe?from=/x" gives
  // "app.exe", not "x".
  url = url.substr(0, url.find_first_of("?#"));
  // Without a slash, rfind() gives npos and adding 1 wraps to 0, which keeps the whole text. A
  // text ending in a slash gives an empty name.
  return std::string(url.substr(url.rfind('/') + 1));
}

}  // namespace korvale::updater
