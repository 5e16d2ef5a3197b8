#include "net/proxy_choice.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <vector>

#include "platform/platform.h"

namespace korvale::net {
namespace {

// The conventional variables; any of them set hands the choice to the environment.
constexpr std::array<const char*, 8> kProxyVariables = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                                        "HTTPS_PROXY", "all_proxy",  "ALL_PROXY",
                                                        "no_proxy",    "NO_PROXY"};

// A variable's value (UTF-8, also on Windows); an empty value counts as unset.
std::optional<std::string> set_variable(const std::string& name) {
  auto value = platform::environment(name);
  if (!value || value->empty())
    return std::nullopt;
  return value;
}

std::string lower(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

std::string upper(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return result;
}

// The pieces of `list` between any of the `separators`, empty ones left out.
std::vector<std::string_view> split(std::string_view list, std::string_view separators) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (start <= list.size()) {
    const size_t end = std::min(list.find_first_of(separators, start), list.size());
    if (end > start)
      pieces.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// Matches `text` against `pattern`, in which '*' stands for any run of characters.
bool wildcard_match(std::string_view pattern, std::string_view text) {
  if (pattern.empty())
    return text.empty();
  if (pattern.front() == '*') {
    for (size_t skip = 0; skip <= text.size(); ++skip) {
      if (wildcard_match(pattern.substr(1), text.substr(skip)))
        return true;
    }
    return false;
  }
  return !text.empty() && pattern.front() == text.front() &&
         wildcard_match(pattern.substr(1), text.substr(1));
}

// An entry as libcurl takes it: a bare "host:port" is an http proxy.
std::string with_scheme(std::string_view entry, std::string_view bare_scheme = "http") {
  if (entry.find("://") != std::string_view::npos)
    return std::string(entry);
  return std::string(bare_scheme) + "://" + std::string(entry);
}

// The proxy for `scheme` from the variables: the scheme's own before ALL_PROXY, lower case before
// upper case. libcurl alone ignores HTTP_PROXY in upper case, so the choice is made here for every
// scheme alike.
ProxyChoice environment_proxy(const std::string& scheme) {
  for (const std::string& name : {scheme + "_proxy", upper(scheme) + "_PROXY",
                                  std::string("all_proxy"), std::string("ALL_PROXY")}) {
    if (auto value = set_variable(name)) {
      std::string reason = "the environment variable " + name;
      if (auto no_proxy = set_variable("no_proxy");
          no_proxy || (no_proxy = set_variable("NO_PROXY")))
        reason += ", unless NO_PROXY (" + *no_proxy + ") names the host";
      return {*value, std::move(reason), true};
    }
  }
  return {{}, "the proxy environment variables name none for " + scheme, true};
}

bool environment_sets_proxies() {
  return std::any_of(kProxyVariables.begin(), kProxyVariables.end(),
                     [](const char* name) { return set_variable(name).has_value(); });
}

// The fixed proxies of `settings`, or direct for a host on the bypass list; `before` tells what
// was tried first, if anything.
ProxyChoice fixed_proxy(const HttpUrl& url, const platform::ProxySettings& settings,
                        const std::string& before) {
  const std::string prefix = before.empty() ? std::string() : before + "; ";
  if (settings.proxies.empty())
    return {{}, prefix + "the system's settings name no fixed proxy"};
  if (on_bypass_list(url.host, settings.bypass))
    return {{}, prefix + "on the system's bypass list"};
  std::string proxy = proxy_for_scheme(settings.proxies, url.scheme);
  if (proxy.empty())
    return {{}, prefix + "the system's fixed proxies name none for " + url.scheme};
  return {std::move(proxy), prefix + "the system's fixed proxy setting"};
}

std::string automatic_source(const platform::ProxySettings& settings) {
  if (settings.script_url.empty())
    return "automatic proxy detection";
  return "the automatic configuration script " + settings.script_url;
}

}  // namespace

std::string proxy_for_scheme(std::string_view list, std::string_view scheme) {
  std::string_view any_scheme;
  std::string_view socks;
  const std::string own = lower(scheme);
  for (std::string_view entry : split(list, "; \t\r\n")) {
    const size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      if (any_scheme.empty())
        any_scheme = entry;
      continue;
    }
    const std::string name = lower(entry.substr(0, equals));
    const std::string_view address = entry.substr(equals + 1);
    if (address.empty())
      continue;
    if (name == own)
      return with_scheme(address);
    if (name == "socks" && socks.empty())
      socks = address;
  }
  if (!any_scheme.empty())
    return with_scheme(any_scheme);
  if (!socks.empty())
    return with_scheme(socks, "socks4");
  return {};
}

bool on_bypass_list(std::string_view host, std::string_view bypass) {
  const std::string name = lower(host);
  for (std::string_view entry : split(bypass, ";, \t\r\n")) {
    std::string pattern = lower(entry);
    if (pattern == "<local>") {
      if (name.find('.') == std::string::npos && name.find(':') == std::string::npos)
        return true;
      continue;
    }
    if (const size_t scheme_end = pattern.find("://"); scheme_end != std::string::npos)
      pattern.erase(0, scheme_end + 3);
    if (wildcard_match(pattern, name))
      return true;
  }
  return false;
}

ProxyChoice choose_system_proxy(const HttpUrl& url, const platform::ProxySettings& settings,
                                const ProxyScriptRunner& run_script) {
  if (!settings.automatic())
    return fixed_proxy(url, settings, {});
  Result<platform::ScriptAnswer> answer = run_script(url.text, settings);
  // Detection that finds nothing, with nothing else set, is the usual case of a computer without
  // a proxy: direct, and not worth a log line.
  if (!answer && settings.script_url.empty() && settings.proxies.empty())
    return {};
  if (!answer)
    return fixed_proxy(url, settings,
                       automatic_source(settings) + " failed: " + answer.error().text());
  if (answer->proxies.empty())
    return {{}, automatic_source(settings) + " answered DIRECT"};
  std::string proxy = proxy_for_scheme(answer->proxies, url.scheme);
  if (proxy.empty())
    return {{}, automatic_source(settings) + " answered " + answer->proxies};
  return {std::move(proxy), automatic_source(settings)};
}

ProxyChoice choose_proxy(const HttpUrl& url) {
  if (environment_sets_proxies())
    return environment_proxy(url.scheme);
  const std::optional<platform::ProxySettings> settings = platform::system_proxy_settings();
  if (!settings)
    return {};
  return choose_system_proxy(url, *settings, &platform::run_proxy_script);
}

std::string proxy_log_line(std::string_view host, const ProxyChoice& choice) {
  return "proxy for " + std::string(host) + ": " +
         (choice.proxy.empty() ? std::string("none") : choice.proxy) + " (" + choice.reason + ")";
}

}  // namespace korvale::net
