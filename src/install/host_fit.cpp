/*
 * Parses the version ranges of a manifest's host list into optional lower and upper bounds and
 * compares them with the installed hosts. host_fit_warnings() works in two passes: the first looks
 * for a single fit and ends with no warnings if there is one, and only the second words what is
 * missing. fits() and versions_text() repeat the same bound tests and must change together, or a
 * refused version could be reported without the bound it misses.
 */
#include "install/host_fit.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "common/text.h"
#include "install/cep_manifest.h"

namespace korvale {
namespace {

std::string trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  // Text of nothing but whitespace has to leave here, since substr() throws when its start is
  // npos.
  if (first == std::string_view::npos)
    return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// "[22.0,99.9]", "(22.0,23.0)" or "22.0".
HostRequirement requirement(std::string code, std::string_view range) {
  HostRequirement out{.code = std::move(code)};
  const std::string text = trimmed(range);
  // An empty range keeps both bounds unset, which fits() accepts for every version.
  if (text.empty())
    return out;
  // A bare version is a lower bound only: "22.0" takes 22.0 itself and anything later.
  if (text.front() != '[' && text.front() != '(') {
    out.lowest = text;
    return out;
  }
  out.lowest_included = text.front() == '[';
  out.highest_included = text.back() != ')';
  // Drops the opening bracket, and the closing one only if it is there: "[22.0,99.9]" has 11
  // characters, so 9 are kept from index 1, giving "22.0,99.9".
  const std::string inner =
      text.substr(1, text.size() - ((text.back() == ']' || text.back() == ')') ? 2 : 1));
  const size_t comma = inner.find(',');
  const std::string low = trimmed(inner.substr(0, comma));
  const std::string high = comma == std::string::npos ? "" : trimmed(inner.substr(comma + 1));
  // A side left blank stays unset rather than becoming an empty version, so "[22.0,]" has no upper
  // limit.
  if (!low.empty())
    out.lowest = low;
  if (!high.empty())
    out.highest = high;
  return out;
}

// Compares versions number by number, a missing number counting as 0 (24 equals 24.0).
int compare_versions(std::string_view a, std::string_view b) {
  std::vector<std::uint32_t> left = version_key(a);
  std::vector<std::uint32_t> right = version_key(b);
  const size_t size = std::max(left.size(), right.size());
  // Vector comparison puts a shorter list before a longer one that starts with it, so without the
  // padding 24 would count as older than 24.0.
  left.resize(size, 0);
  right.resize(size, 0);
  return left < right ? -1 : (left > right ? 1 : 0);
}

// Equality with a bound is decided by its bracket: "(22.0,23.0)" refuses 22.0 and 23.0 but accepts
// 22.5.
bool fits(const HostRequirement& requirement, std::string_view version) {
  if (requirement.lowest) {
    const int order = compare_versions(version, *requirement.lowest);
    if (order < 0 || (order == 0 && !requirement.lowest_included))
      return false;
  }
  if (requirement.highest) {
    const int order = compare_versions(version, *requirement.highest);
    if (order > 0 || (order == 0 && !requirement.highest_included))
      return false;
  }
  return true;
}

// The pointer refers into `hosts` and is valid only while that vector is unchanged.
const HostInfo* detected(const std::vector<HostInfo>& hosts, HostApp host) {
  for (const HostInfo& info : hosts) {
    if (info.id == host && info.installed)
      return &info;
  }
  return nullptr;
}

// The bound that `version` misses, in words: " 23.0 or later", " later than 22.1",
// " 23.9 or earlier" or " earlier than 24.0"; nothing when it misses none. A range is never
// written as such: its upper end is mostly a placeholder ("99.9") that would only confuse.
std::string versions_text(const HostRequirement& requirement, std::string_view version) {
  // For "[23.0,99.9]" and version 22.1 the order is -1, which gives " 23.0 or later". The leading
  // space lets the caller append the text directly to the host's name.
  if (requirement.lowest) {
    const int order = compare_versions(version, *requirement.lowest);
    if (order < 0 || (order == 0 && !requirement.lowest_included)) {
      return requirement.lowest_included ? fmt::format(" {} or later", *requirement.lowest)
                                         : fmt::format(" later than {}", *requirement.lowest);
    }
  }
  if (requirement.highest) {
    const int order = compare_versions(version, *requirement.highest);
    if (order > 0 || (order == 0 && !requirement.highest_included)) {
      return requirement.highest_included ? fmt::format(" {} or earlier", *requirement.highest)
                                          : fmt::format(" earlier than {}", *requirement.highest);
    }
  }
  return {};
}

// Runs only after no requirement was found to fit, so for an installed host versions_text() has a
// missed bound to name.
std::string warning(const HostRequirement& requirement, const std::vector<HostInfo>& hosts) {
  const std::optional<HostApp> host = host_of_cep_code(requirement.code);
  if (!host)
    return fmt::format("needs {}, which this launcher does not look for", requirement.code);
  const std::string name(host_display_name(*host));
  const HostInfo* info = detected(hosts, *host);
  if (info == nullptr)
    return fmt::format("needs {}, which is not installed", name);
  return fmt::format("needs {}{}; this computer has {}", name,
                     versions_text(requirement, info->version.value_or("")),
                     info->version.value_or("an unknown version"));
}

}  // namespace

std::vector<HostRequirement> read_host_list(std::string_view manifest) {
  std::vector<HostRequirement> list;
  for (const CepHost& host : cep_manifest_host_list(manifest))
    list.push_back(requirement(host.code, host.version));
  return list;
}

std::vector<std::string> host_fit_warnings(const std::vector<HostRequirement>& requirements,
                                           const std::vector<HostInfo>& hosts) {
  // One fit silences the rest: with a suitable Premiere Pro, a missing After Effects in the same
  // list is not mentioned.
  for (const HostRequirement& requirement : requirements) {
    const std::optional<HostApp> host = host_of_cep_code(requirement.code);
    const HostInfo* info = host ? detected(hosts, *host) : nullptr;
    if (info != nullptr && fits(requirement, info->version.value_or("")))
      return {};
  }
  std::vector<std::string> warnings;
  for (const HostRequirement& requirement : requirements) {
    std::string text = warning(requirement, hosts);
    // Different ranges can give the same sentence: "[22.0,22.9]" and "[22.0,23.9]" both ask a 21.0
    // host for 22.0 or later. It is kept once, at its first position.
    if (std::find(warnings.begin(), warnings.end(), text) == warnings.end())
      warnings.push_back(std::move(text));
  }
  return warnings;
}

std::vector<std::string> host_fit_warnings(const std::filesystem::path& folder,
                                           const std::vector<HostInfo>& hosts) {
  std::ifstream in(folder / utf8_path(kCepManifestPath), std::ios::binary);
  const std::string manifest{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The buffer iterators leave the stream's state alone, so this catches a file that did not open;
  // an empty file goes on as an empty manifest.
  if (!in && !in.eof())
    return {};
  return host_fit_warnings(read_host_list(manifest), hosts);
}

}  // namespace korvale
