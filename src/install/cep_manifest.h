// Reading values from an extension's CEP manifest (CSXS/manifest.xml), the way the launcher reads
// them everywhere: the text is searched, not parsed.
// Thread-safety: pure functions.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/host_app.h"

namespace korvale {

// Where an extension keeps its CEP manifest, relative to the extension's folder.
inline constexpr std::string_view kCepManifestPath = "CSXS/manifest.xml";

// The text between the first occurrence of `attribute`=" in `manifest` and the next double quote,
// taken as it stands (possibly empty). Nothing when `manifest` is not UTF-8 or holds no such
// double-quoted value. The first occurrence wins even inside a comment.
std::optional<std::string> cep_manifest_attribute(std::string_view manifest,
                                                  std::string_view attribute);

// One <Host Name="PPRO" Version="[15.0,99.9]"/> element of a manifest.
struct CepHost {
  std::string code;     // CEP's code of the application: "PPRO", "AEFT", "PHXS", "ILST", …
  std::string version;  // a version or a range "[lowest,highest]"; empty when not given
  std::optional<HostApp> host;  // the launcher's host the code names, if any
};

// The launcher's host that CEP's code names (PPRO, AEFT, PHSP or PHXS), or nothing.
std::optional<HostApp> host_of_cep_code(std::string_view code);

// Every <Host …> element of the manifest with a Name, in the manifest's order; elements inside
// <!-- … --> comments are left out, and attribute values may be in double or single quotes.
// Empty when `manifest` is not UTF-8.
std::vector<CepHost> cep_manifest_host_list(std::string_view manifest);

// The hosts among the launcher's that the manifest's host elements name; codes of other
// applications are left out. Empty when `manifest` is not UTF-8 or names none of them.
std::set<HostApp> cep_manifest_hosts(std::string_view manifest);

// The lowest version of a host version or range: "15.0" for "[15.0,99.9]" and for "15.0";
// nothing for an empty range or one without a lower end ("(,16.0]").
std::optional<std::string> cep_lowest_version(std::string_view version);

}  // namespace korvale
