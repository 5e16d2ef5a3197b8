#include "app/args.h"
#include "app/command_table.h"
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
