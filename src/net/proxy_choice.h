// Which proxy a request to another computer takes, and why. The proxy environment variables decide
// when any of them is set; otherwise the system's proxy settings do (on Windows, the user's
// Internet options: the automatic configuration, then the fixed proxies and their bypass list).
// A request to this computer itself never takes a proxy (see http_client.h).
// Thread-safety: pure functions, except choose_proxy(), which reads the environment and the
// system's settings and may run the automatic configuration; all may be called from any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "net/http_url.h"
#include "platform/system_proxy.h"

namespace korvale::net {

struct ProxyChoice {
  // The proxy as libcurl takes it ("http://host:port", "socks4://host:port"); empty: direct.
  std::string proxy;
  // Where the choice comes from, for the log; empty when nothing sets a proxy (no line is logged).
  std::string reason;
  // Whether the environment variables decided: NO_PROXY is then libcurl's to apply.
  bool from_environment = false;
};

// Runs the automatic configuration for an address (platform::run_proxy_script, or a stand-in).
using ProxyScriptRunner = std::function<Result<platform::ScriptAnswer>(
    const std::string&, const platform::ProxySettings&)>;

// The proxy for `url` by the system's `settings`. The automatic configuration decides when it is
// set and answers; when it fails, the fixed proxies decide, as the system's own clients do. A host
// on the bypass list goes direct.
ProxyChoice choose_system_proxy(const HttpUrl& url, const platform::ProxySettings& settings,
                                const ProxyScriptRunner& run_script);

// The proxy for `url` (another computer): from the environment variables when any is set, else
// from the system's settings.
ProxyChoice choose_proxy(const HttpUrl& url);

// The entry of a proxy list for `scheme`, as libcurl takes it: the list holds "host:port" entries
// for every scheme or "scheme=host:port" entries for one, separated by ';' or blanks; the scheme's
// own entry comes first, then one for every scheme, then a SOCKS one. Empty when none fits.
std::string proxy_for_scheme(std::string_view list, std::string_view scheme);

// Returns true iff `host` is on the bypass list: entries separated by ';', ',' or blanks, each a
// host name or address with '*' for any run of characters ("*.corp.example", "10.*"), or
// "<local>" for every name without a dot. Letter case does not matter.
bool on_bypass_list(std::string_view host, std::string_view bypass);

// The log line of a choice: "proxy for HOST: PROXY (REASON)", with "none" for a direct request.
std::string proxy_log_line(std::string_view host, const ProxyChoice& choice);

}  // namespace korvale::net
