#include "app/args.h"
#include "app/command_table.h"
#include "common/text.h"
#include "hosts/host_detection.h"
#include "install/install_pipeline.h"
#include "install/installed_checks.h"
#include "install/inventory.h"

namespace korvale {

Result<Json> list_installed_plugins_command(const Json&, CommandContext&) {
  auto plugins = list_installed_plugins();
  if (!plugins)
    return std::move(plugins).error();
  // The verdicts of each install are read again from its folder, so that they hold as long as
  // their cause does (a host updated since lifts its warning).
  const std::vector<HostInfo> hosts = detect_adobe_hosts();
  Json list = Json::array();
  for (const InstalledPlugin& plugin : *plugins) {
    Json record = to_json(plugin);
    add_verdicts(record, check_installed(utf8_path(plugin.install_path), hosts));
    list.push_back(std::move(record));
  }
  return list;
}

namespace {

// "zxpUrl": required, unless a package file is given instead.
Result<std::string> package_address(const ArgReader& reader, bool has_file) {
  if (!has_file)
    return reader.required<std::string>("zxpUrl");
  auto url = reader.optional<std::string>("zxpUrl");
  if (!url)
    return std::move(url).error();
  return url->value_or(std::string());
}

}  // namespace

Result<Json> install_plugin_command(const Json& args, CommandContext& context) {
  ArgReader reader("install_plugin", args);
  auto bundle_id = reader.required<std::string>("bundleId");
  if (!bundle_id)
    return std::move(bundle_id).error();
  // A package file of this machine stands in for the address.
  auto zxp_file = reader.optional<std::string>("zxpFile");
  if (!zxp_file)
    return std::move(zxp_file).error();
  auto zxp_url = package_address(reader, zxp_file->has_value());
  if (!zxp_url)
    return std::move(zxp_url).error();
  auto expected_sha256 = reader.optional<std::string>("expectedSha256");
  if (!expected_sha256)
    return std::move(expected_sha256).error();
  auto scope = reader.optional<InstallScope>("scope");
  if (!scope)
    return std::move(scope).error();
  InstallRequest request{std::move(*bundle_id), std::move(*zxp_url), std::move(*expected_sha256),
                         scope->value_or(InstallScope::kUser)};
  if (const auto& file = *zxp_file)
    request.zxp_file = std::filesystem::path(std::u8string(file->begin(), file->end()));
  auto installed = install_plugin(request, context.install_state, context.events);
  if (!installed)
    return std::move(installed).error();
  return to_json(*installed);
}

Result<Json> cancel_install_command(const Json& args, CommandContext& context) {
  auto bundle_id = ArgReader("cancel_install", args).required<std::string>("bundleId");
  if (!bundle_id)
    return std::move(bundle_id).error();
  return Json(context.install_state.cancel(*bundle_id));
}

Result<Json> uninstall_plugin_command(const Json& args, CommandContext&) {
  ArgReader reader("uninstall_plugin", args);
  auto bundle_id = reader.required<std::string>("bundleId");
  if (!bundle_id)
    return std::move(bundle_id).error();
  // Absent or null: the per-user copy, as before there were two scopes to choose from.
  auto scope = reader.optional<InstallScope>("scope");
  if (!scope)
    return std::move(scope).error();
  if (auto removed = uninstall_plugin(*bundle_id, scope->value_or(InstallScope::kUser)); !removed)
    return std::move(removed).error();
  return Json(nullptr);
}

}  // namespace korvale
