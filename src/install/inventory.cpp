/*
 * Turns extension folders on disk into records and removes such folders. A listing takes the
 * per-user folder first, then the all-users one; list_plugins_in() walks each and has
 * read_installed() fill a record from the folder's CSXS/manifest.xml. Nothing is kept between
 * calls, so a folder can change between the walk and the read, and the listing has to tolerate
 * that. Removal goes by bundle id and scope alone, without a listing.
 */
#include "install/inventory.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "common/text.h"
#include "common/warnings.h"
#include "install/all_users_access.h"
#include "install/cep_manifest.h"
#include "install/folder_tree.h"
#include "install/folder_walk.h"
#include "install/folders.h"
#include "platform/file_tree.h"
#include "platform/platform.h"

namespace korvale {
namespace {

namespace fs = std::filesystem;

// Shared by read_installed() and read_bundle_version(), so that both take a folder's version from
// the same attribute.
constexpr std::string_view kVersionAttribute = "ExtensionBundleVersion";

std::optional<std::string> read_whole_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad())
    return std::nullopt;
  return bytes;
}

// Gone since the walk looked at it: another install moved or removed it meanwhile.
bool vanished(const fs::path& path) {
  std::error_code ignored;
  return platform::file_kind(path, ignored) == platform::FileKind::kMissing;
}

}  // namespace

Json to_json(const InstalledPlugin& plugin) {
  Json record = Json::object();
  record["bundleId"] = plugin.bundle_id;
  record["version"] = plugin.version ? Json(*plugin.version) : Json(nullptr);
  record["installPath"] = plugin.install_path;
  record["name"] = plugin.name ? Json(*plugin.name) : Json(nullptr);
  Json hosts = Json::array();
  for (const HostApp host : plugin.hosts)
    hosts.push_back(host_wire_name(host));
  record["hostApps"] = std::move(hosts);
  record["scope"] = plugin.scope == InstallScope::kUser ? "user" : "system";
  return record;
}

InstalledPlugin read_installed(const fs::path& folder, std::string bundle_id, InstallScope scope) {
  InstalledPlugin plugin{.bundle_id = std::move(bundle_id),
                         .version = std::nullopt,
                         .install_path = path_text(folder),
                         .scope = scope};
  const auto text = read_whole_file(folder / "CSXS" / "manifest.xml");
  if (!text)
    return plugin;
  plugin.version = cep_manifest_attribute(*text, kVersionAttribute);
  plugin.name = cep_manifest_attribute(*text, "ExtensionBundleName");
  // Walking kHostApps puts the hosts in that table's order, whatever order the manifest names them
  // in.
  for (const HostApp host : kHostApps) {
    if (cep_manifest_hosts(*text).contains(host))
      plugin.hosts.push_back(host);
  }
  return plugin;
}

std::optional<std::string> read_bundle_version(const fs::path& folder) {
  auto text = read_whole_file(folder / "CSXS" / "manifest.xml");
  if (!text)
    return std::nullopt;
  return cep_manifest_attribute(*text, kVersionAttribute);
}

Result<std::vector<InstalledPlugin>> list_installed_plugins() {
  auto extensions = cep_extensions_dir(InstallScope::kUser);
  if (!extensions)
    return CommandError::message("no CEP dir");
  auto plugins = list_plugins_in(*extensions);
  if (!plugins)
    return plugins;
  if (auto all_users = cep_extensions_dir(InstallScope::kSystem)) {
    // Records are appended without merging: with a and b per user and b for all users, the result
    // is a, b, b, the last two told apart by scope and path.
    auto system = list_plugins_in(*all_users, {}, InstallScope::kSystem);
    if (system)
      plugins->insert(plugins->end(), system->begin(), system->end());
  }
  return plugins;
}

Result<std::vector<InstalledPlugin>> list_plugins_in(const fs::path& extensions,
                                                     const BeforeLook& before_look,
                                                     InstallScope scope) {
  std::error_code error;
  if (!fs::exists(extensions, error))
    return std::vector<InstalledPlugin>{};
  auto entries = walk_folder(extensions, before_look);
  if (!entries)
    return std::move(entries).error();
  std::vector<InstalledPlugin> plugins;
  for (const FolderEntry& entry : *entries) {
    // The launcher's own folders beside the extensions (a swap's helpers) are no extensions.
    if (entry.kind != platform::FileKind::kFolder || entry.name.starts_with(kLauncherFolderPrefix))
      continue;
    InstalledPlugin plugin = read_installed(entry.path, entry.name, scope);
    // A missing version alone does not drop a folder, since its manifest may merely be unreadable
    // or lack the attribute. Only when the folder itself is gone as well is the record left out.
    if (!plugin.version && vanished(entry.path))
      continue;
    plugins.push_back(std::move(plugin));
  }
  return plugins;
}

Result<void> uninstall_plugin(std::string_view bundle_id, InstallScope scope) {
  // The id becomes part of a path that is deleted with everything below it, so it has to pass as a
  // folder name before a path is built from it.
  if (auto checked = check_bundle_id(bundle_id); !checked)
    return checked;
  auto extensions = cep_extensions_dir(scope);
  if (!extensions)
    return CommandError::message("no CEP dir");
  // Asked before the removal starts, so that missing rights are reported while the folder is still
  // whole.
  if (scope == InstallScope::kSystem) {
    if (auto writable = check_all_users_writable(*extensions); !writable)
      return writable;
  }
  auto removed = remove_folder_tree(extension_folder(*extensions, bundle_id));
  // Success and failure of the removal are both journaled; the refusals above return without an
  // entry.
  journal(removed ? fmt::format("removed {}", bundle_id)
                  : fmt::format("removal of {} failed: {}", bundle_id, removed.error().text()));
  return removed;
}

}  // namespace korvale
