// Reading values from an extension's CEP manifest (CSXS/manifest.xml), the way the launcher reads
// them everywhere: the text is searched, not parsed.
// Thread-safety: pure functions.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "hosts/host_app.h"

namespace korvale {

// Where an extension keeps its CEP manifest, relative to the extension's folder.
inline constexpr std::string_view kCepManifestPath = "CSXS/manifest.xml";

// The text between the first occurrence of `attribute`=" in `manifest` and the next double quote,
// taken as it stands (possibly empty). Nothing when `manifest` is not UTF-8 or holds no such
// double-quoted value. The first occurrence wins even inside a comment.
std::optional<std::string> cep_manifest_attribute(std::string_view manifest,
                                                  std::string_view attribute);

// The hosts among the launcher's that the manifest's <Host Name="…"> elements name (CEP's codes:
// PPRO, AEFT, PHSP or PHXS); codes of other applications are left out. Empty when `manifest` is
// not UTF-8 or names none of them.
std::set<HostApp> cep_manifest_hosts(std::string_view manifest);

}  // namespace korvale
