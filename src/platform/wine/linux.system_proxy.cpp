// Linux: the proxy environment variables are the only proxy settings.
#include "platform/system_proxy.h"

namespace korvale::platform {

std::optional<ProxySettings> system_proxy_settings() {
  return std::nullopt;
}

Result<ScriptAnswer> run_proxy_script(const std::string& url, const ProxySettings&) {
  return CommandError::http("no automatic proxy configuration on this system for " + url);
}

}  // namespace korvale::platform
