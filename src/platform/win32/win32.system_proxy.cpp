// The user's proxy settings through WinHTTP: WinHttpGetIEProxyConfigForCurrentUser for the
// settings, WinHttpGetProxyForUrl for what the automatic configuration answers for one address.
#include <windows.h>
#include <winhttp.h>

#include <memory>
#include <mutex>

#include "platform/platform.h"
#include "platform/system_proxy.h"
#include "platform/win32/win32_text.h"

namespace korvale::platform {
namespace {

// WinHTTP hands its texts over in memory that GlobalFree releases.
struct GlobalText {
  LPWSTR text = nullptr;
  explicit GlobalText(LPWSTR owned) : text(owned) {}
  GlobalText(const GlobalText&) = delete;
  GlobalText& operator=(const GlobalText&) = delete;
  ~GlobalText() {
    if (text != nullptr)
      GlobalFree(text);
  }
  std::string utf8() const { return text == nullptr ? std::string() : win32::to_utf8(text); }
};

struct InternetDeleter {
  void operator()(void* handle) const { WinHttpCloseHandle(handle); }
};
using UniqueInternet = std::unique_ptr<void, InternetDeleter>;

// How long one step of finding and fetching the script may take, in milliseconds: a proxy setting
// that cannot be reached must not hold a download up for long.
constexpr int kScriptTimeout = 10'000;

// One WinHTTP session for the whole run, so that WinHTTP keeps the script it fetched between
// addresses; nullptr when it cannot be opened.
HINTERNET script_session() {
  static UniqueInternet session;
  static std::once_flag once;
  std::call_once(once, [] {
    session.reset(WinHttpOpen(L"KorvaleLauncher", WINHTTP_ACCESS_TYPE_NO_PROXY,
                              WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (session)
      WinHttpSetTimeouts(session.get(), kScriptTimeout, kScriptTimeout, kScriptTimeout,
                         kScriptTimeout);
  });
  return session.get();
}

// WinHTTP's errors are not in the system's message table: the ones automatic configuration gives
// are named here.
std::string script_error_text(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_AUTODETECTION_FAILED:
      return "no configuration script was found on the network (os error " + std::to_string(code) +
             ")";
    case ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT:
      return "the configuration script could not be fetched (os error " + std::to_string(code) +
             ")";
    case ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT:
      return "the configuration script could not be run (os error " + std::to_string(code) + ")";
    case ERROR_WINHTTP_LOGIN_FAILURE:
      return "the configuration script needs a sign-in (os error " + std::to_string(code) + ")";
    default:
      return system_error_text(static_cast<int>(code));
  }
}

WINHTTP_AUTOPROXY_OPTIONS script_options(const ProxySettings& settings, const std::wstring& url) {
  WINHTTP_AUTOPROXY_OPTIONS options{};
  if (settings.auto_detect) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (!settings.script_url.empty()) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = url.c_str();
  }
  return options;
}

}  // namespace

std::optional<ProxySettings> system_proxy_settings() {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config))
    return std::nullopt;
  const GlobalText script{config.lpszAutoConfigUrl};
  const GlobalText proxies{config.lpszProxy};
  const GlobalText bypass{config.lpszProxyBypass};
  ProxySettings settings{config.fAutoDetect != FALSE, script.utf8(), proxies.utf8(), bypass.utf8()};
  if (!settings.automatic() && settings.proxies.empty())
    return std::nullopt;
  return settings;
}

Result<ScriptAnswer> run_proxy_script(const std::string& url, const ProxySettings& settings) {
  const HINTERNET session = script_session();
  if (session == nullptr)
    return CommandError::http("the proxy configuration cannot be asked: " +
                              system_error_text(static_cast<int>(GetLastError())));
  const std::wstring wide_url = win32::to_wide(url).value_or(L"");
  const std::wstring script_url = win32::to_wide(settings.script_url).value_or(L"");
  WINHTTP_AUTOPROXY_OPTIONS options = script_options(settings, script_url);
  WINHTTP_PROXY_INFO info{};
  BOOL answered = WinHttpGetProxyForUrl(session, wide_url.c_str(), &options, &info);
  if (!answered && GetLastError() == ERROR_WINHTTP_LOGIN_FAILURE) {
    // A script behind a sign-in: the second try signs in as the user.
    options.fAutoLogonIfChallenged = TRUE;
    answered = WinHttpGetProxyForUrl(session, wide_url.c_str(), &options, &info);
  }
  if (!answered)
    return CommandError::http(script_error_text(GetLastError()));
  const GlobalText proxies{info.lpszProxy};
  const GlobalText bypass{info.lpszProxyBypass};
  if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY)
    return ScriptAnswer{};
  return ScriptAnswer{proxies.utf8()};
}

}  // namespace korvale::platform
