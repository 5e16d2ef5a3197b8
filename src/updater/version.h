// Semantic versions ("1.4.0", "2.0.0-beta.2+build.7") and their precedence, as used to decide
// whether the update feed offers something newer than the running program.
// Thread-safety: plain value type and pure functions.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvale::updater {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  // The dot-separated pre-release identifiers; empty for a release.
  std::vector<std::string> pre_release;
  // Build metadata is kept for display only; it never takes part in comparisons.
  std::string build;

  // Precedence: major, minor, patch numerically; a pre-release sorts below its release;
  // pre-release identifiers compare one by one, numeric ones numerically and below alphanumeric
  // ones, and a shorter list sorts below a longer one that it starts.
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

// Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]" with an optional leading "v". Returns nothing for any
// text that is not a semantic version (leading zeros, empty identifiers, stray characters,
// numbers too large).
std::optional<Version> parse_version(std::string_view text);

}  // namespace korvale::updater
