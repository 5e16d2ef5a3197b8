/*
 * Turns the argument list into a ServeOptions by walking it in pairs of flag and value. The first
 * problem ends the walk with an error.
 */
#include "serve/serve_options.h"

#include <charconv>

#include <fmt/format.h>

#include "common/text.h"

namespace korvale::serve {

Result<ServeOptions> parse_serve_options(const std::vector<std::string>& args) {
  ServeOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    if (flag != "--port" && flag != "--catalogue-url" && flag != "--ui" &&
        flag != "--update-endpoint" && flag != "--update-pubkey" && flag != "--update-target") {
      return CommandError::message(fmt::format("unknown option {}", flag));
    }
    // With --port as the only argument, i + 1 equals the size of 1, and the read below would pass
    // the end.
    if (i + 1 >= args.size())
      return CommandError::message(fmt::format("{} needs a value", flag));
    const std::string& value = args[++i];
    if (flag == "--port") {
      int port = -1;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
      // from_chars stops at the first character it cannot use, so the end check refuses 80x; 70000
      // parses but is out of range.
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
      // Only --ui is left here, as the check at the top of the loop turned away unknown names.
      options.ui_dir = utf8_path(value);
    }
  }
  return options;
}

}  // namespace korvale::serve
