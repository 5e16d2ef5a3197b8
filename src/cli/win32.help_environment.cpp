/*
 * Supplies the Windows wording of the help on hosts, folders and environment variables; the raw
 * string keeps backslashes and line breaks as typed, without escapes.
 */
#include "cli/cli_options.h"

namespace korvale::cli {

std::string_view environment_help() {
  return R"(The hosts are read from this machine's registry; extensions go to the user's
%APPDATA%\Adobe\CEP\extensions, or with --scope system to the machine-wide CEP folder under
Common Files (x86).

environment: SPDLOG_LEVEL (log filter, e.g. "info"; logs go to standard error), NO_COLOR,
http_proxy, https_proxy, all_proxy, no_proxy, SSL_CERT_FILE (the certificates to trust instead of
the Windows certificate store).
)";
}

}  // namespace korvale::cli
