/*
 * Parses semantic versions and puts them in order of precedence. parse_version() works from the
 * back of the text: it cuts off the build metadata, then the pre-release, and reads the three
 * numbers from what is left. The comparison ignores build metadata and relies on the parser having
 * refused numbers with leading zeros.
 */
#include "updater/version.h"

#include <algorithm>
#include <charconv>

namespace korvale::updater {
namespace {

bool is_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// A numeric part without leading zeros that fits 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  // "0" is accepted and "01" is not.
  if (!is_digits(text) || (text.size() > 1 && text[0] == '0'))
    return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number beyond 64 bits is reported by from_chars() as out of range, so 18446744073709551616
  // is refused instead of wrapping to 0.
  if (error != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

// Empty parts are kept, so "1..2" gives three parts and the callers can refuse the empty one. Even
// an empty text gives one part.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    // When no separator is left, end is npos and the length is larger than the rest, which
    // substr() cuts to the end of the text.
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos)
      return parts;
    start = end + 1;
  }
}

// Numeric identifiers go by value and rank below the others, which go by character order: 2, 10,
// alpha, beta. Digits are compared as text because a pre-release number may exceed 64 bits.
std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
  const bool a_numeric = is_digits(a);
  const bool b_numeric = is_digits(b);
  if (a_numeric && b_numeric) {
    // Both are free of leading zeros, so the longer one is the larger number.
    if (a.size() != b.size())
      return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (a_numeric != b_numeric)
    return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto order = a.major <=> b.major; order != 0)
    return order;
  if (auto order = a.minor <=> b.minor; order != 0)
    return order;
  if (auto order = a.patch <=> b.patch; order != 0)
    return order;
  // A release outranks every pre-release of the same numbers.
  if (a.pre_release.empty() != b.pre_release.empty())
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  const size_t common = std::min(a.pre_release.size(), b.pre_release.size());
  for (size_t i = 0; i < common; ++i) {
    if (auto order = compare_identifiers(a.pre_release[i], b.pre_release[i]); order != 0)
      return order;
  }
  // With all shared identifiers equal, the longer list wins: 1.0.0-alpha comes before
  // 1.0.0-alpha.1.
  return a.pre_release.size() <=> b.pre_release.size();
}

std::optional<Version> parse_version(std::string_view text) {
  if (!text.empty() && text[0] == 'v')
    text.remove_prefix(1);
  Version version;
  // Build metadata is cut off first because it may contain dashes: in "1.2.0+a-b" the dash starts
  // no pre-release.
  if (const size_t plus = text.find('+'); plus != std::string_view::npos) {
    const std::string_view build = text.substr(plus + 1);
    for (std::string_view part : split(build, '.')) {
      if (!is_identifier(part))
        return std::nullopt;
    }
    version.build = std::string(build);
    text = text.substr(0, plus);
  }
  // Only the first dash separates; later ones belong to the identifiers, so "1.2.0-rc-1" has the
  // single identifier "rc-1".
  if (const size_t dash = text.find('-'); dash != std::string_view::npos) {
    for (std::string_view part : split(text.substr(dash + 1), '.')) {
      // Leading zeros are refused here but allowed in build metadata: "-rc.01" fails and "+001"
      // passes. compare_identifiers() needs this to judge numbers by their length.
      if (!is_identifier(part) || (is_digits(part) && part.size() > 1 && part[0] == '0'))
        return std::nullopt;
      version.pre_release.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3)
    return std::nullopt;
  const auto major = parse_number(core[0]);
  const auto minor = parse_number(core[1]);
  const auto patch = parse_number(core[2]);
  if (!major || !minor || !patch)
    return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

}  // namespace korvale::updater
