// The command line of korvale-serve.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace korvale::serve {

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

// Parses "[--port N] [--catalogue-url URL] [--ui DIR] [--update-endpoint URL]
// [--update-pubkey KEY] [--update-target FILE]"; a plain-message error names the problem.
Result<ServeOptions> parse_serve_options(const std::vector<std::string>& args);

inline constexpr const char* kServeUsage =
    "usage: korvale-serve [--port N] [--catalogue-url URL] [--ui DIR] [--update-endpoint URL] "
    "[--update-pubkey KEY] [--update-target FILE]";

}  // namespace korvale::serve
