#include "app/args.h"
#include "app/command_table.h"
#include "install/install_pipeline.h"
#include "install/inventory.h"

namespace korvale {

Result<Json> list_installed_plugins_command(const Json&, CommandContext&) {
  auto plugins = list_installed_plugins();
  if (!plugins)
    return std::move(plugins).error();
  Json list = Json::array();
  for (const InstalledPlugin& plugin : *plugins)
    list.push_back(to_json(plugin));
  return list;
}

Result<Json> install_plugin_command(const Json& args, CommandContext& context) {
  ArgReader reader("install_plugin", args);
  auto bundle_id = reader.required<std::string>("bundleId");
  if (!bundle_id)
    return std::move(bundle_id).error();
  auto zxp_url = reader.required<std::string>("zxpUrl");
  if (!zxp_url)
    return std::move(zxp_url).error();
  auto expected_sha256 = reader.optional<std::string>("expectedSha256");
  if (!expected_sha256)
    return std::move(expected_sha256).error();
  auto scope = reader.optional<InstallScope>("scope");
  if (!scope)
    return std::move(scope).error();
  const InstallRequest request{std::move(*bundle_id), std::move(*zxp_url),
                               std::move(*expected_sha256), scope->value_or(InstallScope::kUser)};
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
  auto bundle_id = ArgReader("uninstall_plugin", args).required<std::string>("bundleId");
  if (!bundle_id)
    return std::move(bundle_id).error();
  if (auto removed = uninstall_plugin(*bundle_id); !removed)
    return std::move(removed).error();
  return Json(nullptr);
}

}  // namespace korvale
