/*
 * Holds the fixed list of commands that both the listing and the lookup by name read, and supplies
 * the settings the commands run with.
 */
#include "app/command_table.h"

#include <array>

#include "build_config.h"

namespace korvale {
namespace {

constexpr auto kCommands = std::to_array<CommandEntry>({
    {"fetch_manifest", CommandMode::kBackground, &fetch_manifest_command},
    {"detect_adobe_hosts", CommandMode::kBackground, &detect_adobe_hosts_command},
    {"list_installed_plugins", CommandMode::kBackground, &list_installed_plugins_command},
    {"recommended_install_dir", CommandMode::kInline, &recommended_install_dir_command},
    {"install_plugin", CommandMode::kBackground, &install_plugin_command},
    {"cancel_install", CommandMode::kBackground, &cancel_install_command},
    {"uninstall_plugin", CommandMode::kBackground, &uninstall_plugin_command},
    {"launch_host_app", CommandMode::kBackground, &launch_host_app_command},
});

}  // namespace

std::span<const CommandEntry> command_table() {
  return kCommands;
}

// Scans the rows in order and compares whole names. The returned pointer refers to static storage,
// so a background task may go on using what it points to.
const CommandEntry* find_command(std::string_view name) {
  for (const CommandEntry& entry : kCommands) {
    if (entry.name == name)
      return &entry;
  }
  return nullptr;
}

// The build's address is used only when none is passed; an empty one is kept as given.
CommandSettings command_settings(std::optional<std::string_view> catalogue_url) {
  return {.catalogue_url = std::string(catalogue_url.value_or(build::kCatalogueUrl))};
}

}  // namespace korvale
