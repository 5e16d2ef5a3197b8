// The table of the page's commands: name, where it runs, and the function that decodes its
// arguments and runs it. Names are matched exactly and case-sensitively; a name that is not in
// the table is not handled.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "app/command_context.h"
#include "common/json.h"
#include "common/result.h"

namespace korvale {

enum class CommandMode {
  kInline,      // answered inside the handler, on the calling thread; must not block
  kBackground,  // run as a task of its own, off the calling thread
};

using CommandFunction = Result<Json> (*)(const Json& args, CommandContext& context);

struct CommandEntry {
  std::string_view name;
  CommandMode mode;
  CommandFunction run;
};

// Every command, in a fixed order.
std::span<const CommandEntry> command_table();

// The entry named exactly `name`, or nullptr.
const CommandEntry* find_command(std::string_view name);

// The commands, one function each; they live beside the module they drive.
Result<Json> fetch_manifest_command(const Json& args, CommandContext& context);
Result<Json> detect_adobe_hosts_command(const Json& args, CommandContext& context);
Result<Json> list_installed_plugins_command(const Json& args, CommandContext& context);
Result<Json> recommended_install_dir_command(const Json& args, CommandContext& context);
Result<Json> install_plugin_command(const Json& args, CommandContext& context);
Result<Json> cancel_install_command(const Json& args, CommandContext& context);
Result<Json> uninstall_plugin_command(const Json& args, CommandContext& context);
Result<Json> launch_host_app_command(const Json& args, CommandContext& context);

}  // namespace korvale
