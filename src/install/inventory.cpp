#include "install/inventory.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "common/text.h"
#include "install/cep_manifest.h"
#include "install/folder_tree.h"
#include "install/folders.h"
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

// A real folder: a directory that is not itself a link (a junction shows as a link as well).
Result<bool> is_real_folder(const fs::directory_entry& entry) {
  std::error_code error;
  const fs::file_status status = entry.symlink_status(error);
  if (error)
    return platform::io_error(error);
  return fs::is_directory(status) && !fs::is_symlink(status);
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
  std::error_code error;
  if (!fs::exists(*extensions, error))
    return std::vector<InstalledPlugin>{};

  std::vector<InstalledPlugin> plugins;
  fs::directory_iterator it(*extensions, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    auto real = is_real_folder(*it);
    if (!real)
      return std::move(real).error();
    const fs::path& path = it->path();
    // The launcher's own folders beside the extensions (a swap's helpers) are no extensions.
    if (!*real || path_text(path.filename()).starts_with(kLauncherFolderPrefix))
      continue;
    plugins.push_back({.bundle_id = path_text(path.filename()),
                       .version = read_bundle_version(path),
                       .install_path = path_text(path)});
  }
  if (error)
    return platform::io_error(error);
  return plugins;
}

Result<void> uninstall_plugin(std::string_view bundle_id) {
  if (auto checked = check_bundle_id(bundle_id); !checked)
    return checked;
  auto extensions = cep_extensions_dir(InstallScope::kUser);
  if (!extensions)
    return CommandError::message("no CEP dir");
  return remove_folder_tree(extension_folder(*extensions, bundle_id));
}

}  // namespace korvale
