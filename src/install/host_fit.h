// Which hosts an extension is made for (the HostList of its CEP manifest, with the versions each
// accepts) and whether one of the hosts of this computer fits, said in plain words when none does.
// Thread-safety: pure functions.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/host_detection.h"

namespace korvale {

// One Host of a HostList: its code as written ("PPRO", "AEFT", "PHXS", …) and the versions it
// accepts, from "[22.0,99.9]" (square brackets include the bound, round ones exclude it) or a
// single lowest version "22.0".
struct HostRequirement {
  std::string code;
  std::optional<std::string> lowest{};
  bool lowest_included = true;
  std::optional<std::string> highest{};
  bool highest_included = true;

  friend bool operator==(const HostRequirement&, const HostRequirement&) = default;
};

// The hosts of the CEP manifest `manifest` (the text of CSXS/manifest.xml, read by
// cep_manifest_host_list()) with the versions each accepts, in the manifest's order.
std::vector<HostRequirement> read_host_list(std::string_view manifest);

// Nothing when `requirements` is empty or one of `hosts` (detected) fits one of them; otherwise
// one warning per requirement, naming the bound the host misses: e.g. "needs Adobe Premiere Pro
// 23.0 or later; this computer has 22.1" (also for a range "[23.0,99.9]"), "needs Adobe Premiere
// Pro 22.0 or earlier; …", "needs Adobe After Effects, which is not installed", or for a code
// this launcher does not know "needs ILST, which this launcher does not look for".
std::vector<std::string> host_fit_warnings(const std::vector<HostRequirement>& requirements,
                                           const std::vector<HostInfo>& hosts);

// host_fit_warnings() for the extension in `folder`, from its CSXS/manifest.xml. A manifest that
// cannot be read names no hosts, and so warns of nothing.
std::vector<std::string> host_fit_warnings(const std::filesystem::path& folder,
                                           const std::vector<HostInfo>& hosts);

}  // namespace korvale
