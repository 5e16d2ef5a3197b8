// The command lines of korvale-serve and of the Windows program, which share their options (the
// Windows program accepts the few that point it at a test or studio download server), and the
// core's settings they make.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/page_core.h"
#include "common/result.h"
#include "updater/updater.h"

namespace korvale::bridge {

struct ServeOptions {
  int port = 0;  // 0: any free port
  std::optional<std::string> catalogue_url;
  std::optional<std::filesystem::path> ui_dir;
  // Replace the build's update feed address and signing key, and name the file an update
  // replaces (without it the self-update is off).
  std::optional<std::string> update_endpoint;
  std::optional<std::string> update_pubkey;
  std::optional<std::filesystem::path> update_target;
};

// Every option of korvale-serve; each takes a value.
inline constexpr std::string_view kServeFlags[] = {
    "--port", "--catalogue-url", "--ui", "--update-endpoint", "--update-pubkey", "--update-target"};
// The options of the Windows program.
inline constexpr std::string_view kLauncherFlags[] = {"--catalogue-url", "--update-endpoint",
                                                      "--update-pubkey"};

// Parses "[--port N] [--catalogue-url URL] [--ui DIR] [--update-endpoint URL]
// [--update-pubkey KEY] [--update-target FILE]", accepting only the options in `accepted`; a
// plain-message error names the problem.
Result<ServeOptions> parse_serve_options(const std::vector<std::string>& args,
                                         std::span<const std::string_view> accepted = kServeFlags);

// The build's update settings with the feed and key the options name, replacing the file the
// options name or else `install_target` (empty: the self-update is off).
updater::UpdaterSettings update_settings(const ServeOptions& options,
                                         const std::filesystem::path& install_target);

// The core's settings the options name: the catalogue and update_settings().
CoreSettings core_settings(const ServeOptions& options,
                           const std::filesystem::path& install_target);

inline constexpr const char* kServeUsage =
    "usage: korvale-serve [--port N] [--catalogue-url URL] [--ui DIR] [--update-endpoint URL] "
    "[--update-pubkey KEY] [--update-target FILE]";

}  // namespace korvale::bridge
