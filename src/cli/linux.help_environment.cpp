/*
 * Supplies the closing paragraph of the help text for Linux, as a raw string that keeps its line
 * breaks.
 */
#include "cli/cli_options.h"

namespace korvale::cli {

std::string_view environment_help() {
  return R"(environment: WINEPREFIX (the Wine prefix whose hosts and extensions are managed; ~/.wine
when unset), SPDLOG_LEVEL (log filter, e.g. "info"; logs go to standard error), NO_COLOR,
http_proxy, https_proxy, all_proxy, no_proxy, SSL_CERT_FILE (the certificates to trust instead of
the system's).
)";
}

}  // namespace korvale::cli
