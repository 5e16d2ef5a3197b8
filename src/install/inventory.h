// The installed extensions of the per-user CEP extensions folder: their records, the version each
// one's CEP manifest declares, and their removal.
// Thread-safety: stateless; every call reads the file system afresh. Nothing coordinates these
// calls with a running install, so a listing taken while an install swaps a folder may miss it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "install/folder_walk.h"

namespace korvale {

// One installed extension.
struct InstalledPlugin {
  std::string bundle_id;               // the folder name (or the bundle id an install received)
  std::optional<std::string> version;  // from CSXS/manifest.xml; nothing when unreadable
  std::string install_path;            // the extension folder as text

  friend bool operator==(const InstalledPlugin&, const InstalledPlugin&) = default;
};

// {"bundleId", "version" (text or null), "installPath"}, in that key order.
Json to_json(const InstalledPlugin& plugin);

// The version declared in `folder`/CSXS/manifest.xml: the text between the first occurrence of
// ExtensionBundleVersion=" and the next double quote, taken as it stands (possibly empty). The
// manifest is searched as text, not parsed, so the first occurrence wins even inside a comment.
// Nothing when the file cannot be read, is not UTF-8, or holds no such double-quoted value.
// Never fails.
std::optional<std::string> read_bundle_version(const std::filesystem::path& folder);

// Every real sub-folder (no links, no junctions, no files) of the per-user extensions folder, in
// the order the directory listing delivers them, except the launcher's own folders (their names
// begin with kLauncherFolderPrefix). An absent extensions folder yields an empty list. A folder
// that another install moves or removes while the listing runs is left out (or listed with the
// version it had); it never fails the listing. Fails with "no CEP dir" when the per-user folder
// cannot be determined, and with an io error only when the folder itself cannot be listed.
Result<std::vector<InstalledPlugin>> list_installed_plugins();

// list_installed_plugins() over the extensions folder `extensions`, calling `before_look` as
// walk_folder() does: tests change the folder through it while the listing runs.
Result<std::vector<InstalledPlugin>> list_plugins_in(const std::filesystem::path& extensions,
                                                     const BeforeLook& before_look = {});

// Removes the per-user extension folder of `bundle_id` with everything in it. The bundle id is
// checked as a folder name before anything is touched; nothing at the path is success. Fails
// with "no CEP dir", or with an io error when the removal fails (a plain file at the path
// included), in which case the folder may be partly removed.
Result<void> uninstall_plugin(std::string_view bundle_id);

}  // namespace korvale
