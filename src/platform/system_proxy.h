// The current user's proxy settings as the system keeps them, and the automatic configuration that
// answers for one address. On Windows these are the settings of the Internet options, as WinHTTP
// reads them (the fixed proxies, the bypass list, the automatic configuration script and automatic
// detection); on Linux the environment variables are the only proxy settings, so the system has
// none to give.
// Thread-safety: every function may be called from any thread.
#pragma once

#include <optional>
#include <string>

#include "common/result.h"

namespace korvale::platform {

struct ProxySettings {
  // Look for a configuration script on the network (WPAD).
  bool auto_detect = false;
  // The address of the automatic configuration script (a PAC file); empty when none is set.
  std::string script_url{};
  // The fixed proxies: "host:port" for every scheme, or per scheme "http=host:port;https=…".
  std::string proxies{};
  // The addresses that go direct although fixed proxies are set: "*.corp.example;<local>".
  std::string bypass{};

  bool automatic() const { return auto_detect || !script_url.empty(); }
};

// What the automatic configuration answered for one address.
struct ScriptAnswer {
  // The proxies to use, in the fixed proxies' form; empty: go direct.
  std::string proxies{};
};

// The user's proxy settings; nothing when the system keeps none (always nothing on Linux).
std::optional<ProxySettings> system_proxy_settings();

// Runs the automatic configuration of `settings` (detection, the script, or both) for `url`.
// Fails with an http error that says why, e.g. when the script cannot be fetched or run.
Result<ScriptAnswer> run_proxy_script(const std::string& url, const ProxySettings& settings);

}  // namespace korvale::platform
