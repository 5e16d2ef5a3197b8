/*
 * Turns command-line words into a ServeOptions, then lays those options over the build's defaults
 * to form the settings the core is built from. Parsing stops at the first bad word and returns an
 * error instead of partly filled options. Optional fields left unset are how update_settings()
 * knows to keep a default.
 */
#include "bridge/loopback/serve_options.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "common/text.h"

namespace korvale::bridge {

Result<ServeOptions> parse_serve_options(const std::vector<std::string>& args,
                                         std::span<const std::string_view> accepted) {
  ServeOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    if (std::find(accepted.begin(), accepted.end(), flag) == accepted.end())
      return CommandError::message(fmt::format("unknown option {}", flag));
    if (i + 1 >= args.size())
      return CommandError::message(fmt::format("{} needs a value", flag));
    // Taken as it stands, even if it looks like a flag: "--ui --port" makes "--port" the folder. A
    // repeated flag keeps its last value.
    const std::string& value = args[++i];
    if (flag == "--port") {
      int port = -1;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
      // from_chars stops at the first character it cannot use, so the end check rejects "80x";
      // "70000" parses but fails the range check.
      if (error != std::errc() || end != value.data() + value.size() || port < 0 || port > 65535) {
        return CommandError::message(fmt::format("invalid port {}", value));
      }
      options.port = port;
    } else if (flag == "--catalogue-url") {
      options.catalogue_url = value;
    } else if (flag == "--update-endpoint") {
      options.update_endpoint = value;
    } else if (flag == "--update-pubkey") {
      options.update_pubkey = value;
    } else if (flag == "--update-target") {
      options.update_target = utf8_path(value);
    } else {
      // Only --ui should arrive here: a flag added to an accepted list needs its own branch above.
      options.ui_dir = utf8_path(value);
    }
  }
  return options;
}

updater::UpdaterSettings update_settings(const ServeOptions& options,
                                         const std::filesystem::path& install_target) {
  auto settings = updater::default_updater_settings();
  if (options.update_endpoint)
    settings.endpoint = *options.update_endpoint;
  if (options.update_pubkey)
    settings.public_key = *options.update_pubkey;
  settings.install_target = options.update_target.value_or(install_target);
  return settings;
}

CoreSettings core_settings(const ServeOptions& options,
                           const std::filesystem::path& install_target) {
  return CoreSettings{command_settings(options.catalogue_url),
                      update_settings(options, install_target)};
}

}  // namespace korvale::bridge
