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
#include "hosts/host_app.h"
#include "install/folder_walk.h"
#include "install/folders.h"

namespace korvale {

// One installed extension. The name and hosts come from its own CEP manifest, so that it can be
// shown, opened and removed when the catalogue cannot be had.
struct InstalledPlugin {
  std::string bundle_id;               // the folder name (or the bundle id an install received)
  std::optional<std::string> version;  // from CSXS/manifest.xml; nothing when unreadable
  std::string install_path;            // the extension folder as text
  std::optional<std::string> name{};   // the manifest's ExtensionBundleName, when it has one
  std::vector<HostApp> hosts{};        // the launcher's hosts the manifest's HostList names
  InstallScope scope = InstallScope::kUser;

  friend bool operator==(const InstalledPlugin&, const InstalledPlugin&) = default;
};

// {"bundleId", "version" (text or null), "installPath", "name" (text or null), "hostApps" (wire
// names), "scope" ("user" or "system")}, in that key order.
Json to_json(const InstalledPlugin& plugin);

// The record of the extension folder `folder` of `scope`, named `bundle_id`, with what its
// CSXS/manifest.xml declares (read once). Never fails: an unreadable manifest leaves version and
// name empty and names no hosts.
InstalledPlugin read_installed(const std::filesystem::path& folder, std::string bundle_id,
                               InstallScope scope);

// The version declared in `folder`/CSXS/manifest.xml: the text between the first occurrence of
// ExtensionBundleVersion=" and the next double quote, taken as it stands (possibly empty). The
// manifest is searched as text, not parsed, so the first occurrence wins even inside a comment.
// Nothing when the file cannot be read, is not UTF-8, or holds no such double-quoted value.
// Never fails.
std::optional<std::string> read_bundle_version(const std::filesystem::path& folder);

// Every real sub-folder (no links, no junctions, no files) of the per-user extensions folder, in
// the order the directory listing delivers them, then those of the all-users folder (which, when
// it cannot be listed, adds nothing: the per-user inventory is shown regardless), except the
// launcher's own folders (their names begin with kLauncherFolderPrefix). An absent extensions
// folder yields an empty list. A folder that another install moves or removes while the listing
// runs is left out (or listed with the version it had); it never fails the listing. Fails with "no
// CEP dir" when the per-user folder cannot be determined, and with an io error only when the folder
// itself cannot be listed.
Result<std::vector<InstalledPlugin>> list_installed_plugins();

// list_installed_plugins() over the extensions folder `extensions`, calling `before_look` as
// walk_folder() does: tests change the folder through it while the listing runs.
// The records carry `scope`.
Result<std::vector<InstalledPlugin>> list_plugins_in(const std::filesystem::path& extensions,
                                                     const BeforeLook& before_look = {},
                                                     InstallScope scope = InstallScope::kUser);

// Removes the extension folder of `bundle_id` in the extensions folder of `scope` with everything
// in it. The bundle id is checked as a folder name before anything is touched; nothing at the
// path is success. Fails with "no CEP dir", with the administrator-rights error (code
// "needsAdmin") when the all-users folder cannot be changed by this user, or with an io error
// when the removal fails (a plain file at the path included), in which case the folder may be
// partly removed.
Result<void> uninstall_plugin(std::string_view bundle_id, InstallScope scope = InstallScope::kUser);

}  // namespace korvale
