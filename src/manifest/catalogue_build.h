// Building the catalogue from the maker's packages: each package's identity, version, name and
// host come from its CEP manifest, its digest from its bytes and its address from the download
// server's base address. Texts only the maker writes (descriptions, icons, change logs) come from
// the catalogue published before.
// Thread-safety: pure functions over the file system.
#pragma once

#include <compare>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "manifest/manifest.h"

namespace korvale {

struct CatalogueBuildInput {
  // The folder of the packages: every "*.zxp" file in it (any letter case), not its sub-folders.
  std::filesystem::path packages;
  // Where the packages will be downloaded from: a package's address is "<base url>/<file name>".
  std::string base_url;
  // The catalogue published before, when there is one.
  std::optional<Manifest> previous;
};

struct CatalogueBuild {
  Manifest manifest;
  // The package files the catalogue names, in the folder's order (by file name).
  std::vector<std::filesystem::path> packages;
  // What the maker should know, one line each (entries kept from the previous catalogue).
  std::vector<std::string> notes;
};

// Builds the catalogue: the previous catalogue's entries in their order, each one updated from
// its package (or kept as it was when no package holds it), then the new packages by file name.
// Each package's entry takes "id" from ExtensionBundleId, "latestVersion" from
// ExtensionBundleVersion, "name" from ExtensionBundleName (else the previous entry's), "hostApp"
// from the host list (the previous entry's host when the package lists it, else the first host
// this launcher knows), "minHostVersion" from that host's lowest version, and "sha256" and
// "zxpUrl" from the file. Fails with a plain message naming the file when the folder holds no
// package, a package has no readable CEP manifest, lacks an id or a version, names no host this
// launcher knows or has an id the launcher would refuse; when two packages hold one bundle id;
// and when a version is older than the previous catalogue's (or cannot be compared with it).
Result<CatalogueBuild> build_catalogue(const CatalogueBuildInput& input);

// The catalogue as published: the writer's JSON, indented, ending in a new line, after reading
// it back with the strict reader gave the same catalogue. Fails when it does not.
Result<std::string> catalogue_document(const Manifest& manifest);

// Compares two versions made of numbers separated by dots ("1.10.0" > "1.9", "1.0" == "1.0.0").
// Nothing when either is not of that form.
std::optional<std::strong_ordering> compare_dotted_versions(std::string_view a, std::string_view b);

}  // namespace korvale
