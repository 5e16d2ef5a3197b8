#include "install/inventory.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "common/text.h"
#include "common/warnings.h"
#include "install/cep_manifest.h"
#include "install/folder_tree.h"
#include "install/folder_walk.h"
#include "install/folders.h"
#include "platform/file_tree.h"
#include "platform/platform.h"

namespace korvale {
namespace {

namespace fs = std::filesystem;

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
  return record;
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
  return list_plugins_in(*extensions);
}

Result<std::vector<InstalledPlugin>> list_plugins_in(const fs::path& extensions,
                                                     const BeforeLook& before_look) {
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
    auto version = read_bundle_version(entry.path);
    if (!version && vanished(entry.path))
      continue;
    plugins.push_back({.bundle_id = entry.name,
                       .version = std::move(version),
                       .install_path = path_text(entry.path)});
  }
  return plugins;
}

Result<void> uninstall_plugin(std::string_view bundle_id) {
  if (auto checked = check_bundle_id(bundle_id); !checked)
    return checked;
  auto extensions = cep_extensions_dir(InstallScope::kUser);
  if (!extensions)
    return CommandError::message("no CEP dir");
  auto removed = remove_folder_tree(extension_folder(*extensions, bundle_id));
  journal(removed ? fmt::format("removed {}", bundle_id)
                  : fmt::format("removal of {} failed: {}", bundle_id, removed.error().text()));
  return removed;
}

}  // namespace korvale
