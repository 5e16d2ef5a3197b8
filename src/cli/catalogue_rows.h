// The rows of `korvale list`: the catalogue joined with the installed extensions and the hosts,
// from the records the core's commands answer, with the page's status rule.
// Thread-safety: pure functions over the given JSON.
#pragma once

#include <string_view>
#include <vector>

#include "common/json.h"

namespace korvale::cli {

// The status of an installed extension that the catalogue lacks.
inline constexpr std::string_view kNotInCatalogue = "notInCatalogue";
// The status of every installed extension while the catalogue cannot be had.
inline constexpr std::string_view kCatalogueUnavailable = "catalogueUnavailable";

// One row per catalogue entry (`catalogue` as fetch_manifest answers it), in catalogue order, then
// one per installed extension (`installed` as list_installed_plugins answers it) that the
// catalogue lacks, by bundle id. Each row: {"bundleId", "name", "hostApp", "installedVersion",
// "latestVersion", "status", "hostPresent"}; "installedVersion" null when not installed; for an
// extension the catalogue lacks, "name" is its manifest's (or null) and "hostApp",
// "latestVersion" and "hostPresent" are null. With `installed_only` only the rows of installed
// extensions. A null `catalogue` means it could not be had: every installed extension is listed
// with the status kCatalogueUnavailable.
std::vector<Json> catalogue_rows(const Json& catalogue, const Json& installed, const Json& hosts,
                                 bool installed_only);

// The first entry of `catalogue` whose id is `bundle_id`, or nullptr.
const Json* find_catalogue_entry(const Json& catalogue, std::string_view bundle_id);

}  // namespace korvale::cli
