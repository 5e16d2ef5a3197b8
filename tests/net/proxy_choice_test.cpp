// The choice of a request's proxy from the system's settings: the automatic configuration first
// (here a stand-in for the system's script runner), the fixed proxies and their bypass list when it
// is not set or fails; and the environment's precedence over the system.
#include "net/proxy_choice.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/scoped_env.h"

namespace korvale::net {
namespace {

using platform::ProxySettings;
using platform::ScriptAnswer;

// Unwraps the parse result without a check, so callers here pass only addresses that parse.
HttpUrl url_of(const std::string& text) {
  return parse_http_url(text).value();
}

TEST(ProxyForScheme, TakesTheSchemesOwnEntryThenOneForEverySchemeThenSocks) {
  struct Case {
    std::string list, scheme, proxy;
  };
  const Case cases[] = {
      {"proxy.corp:8080", "https", "http://proxy.corp:8080"},
      {"http=web.corp:80;https=secure.corp:443", "https", "http://secure.corp:443"},
      {"http=web.corp:80;https=secure.corp:443", "http", "http://web.corp:80"},
      {"HTTPS=secure.corp:443 fallback.corp:3128", "https", "http://secure.corp:443"},
      {"http=web.corp:80", "https", ""},
      {"ftp=f.corp:21;all.corp:3128", "https", "http://all.corp:3128"},
      {"socks=socks.corp:1080", "https", "socks4://socks.corp:1080"},
      {"first.corp:1; second.corp:2", "https", "http://first.corp:1"},
      {"https=http://secure.corp:8443", "https", "http://secure.corp:8443"},
      {"", "https", ""},
      {"https=", "https", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(proxy_for_scheme(c.list, c.scheme), c.proxy) << c.list << " / " << c.scheme;
}

TEST(BypassList, MatchesNamesWildcardsAndLocalNamesWithoutRegardToCase) {
  struct Case {
    std::string host, bypass;
    bool bypassed;
  };
  const Case cases[] = {
      {"downloads.example", "downloads.example", true},
      {"downloads.example", "*.example", true},
      {"downloads.example", "*.corp;<local>", false},
      {"intranet", "<local>", true},
      {"intranet.corp", "<local>", false},
      {"10.1.2.3", "10.*", true},
      {"110.1.2.3", "10.*", false},
      {"Downloads.Example", "DOWNLOADS.example", true},
      {"downloads.example", "a.corp, b.corp  downloads.example", true},
      {"downloads.example", "https://downloads.example", true},
      {"downloads.example", "", false},
      {"[::1]", "<local>", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(on_bypass_list(c.host, c.bypass), c.bypassed) << c.host << " / " << c.bypass;
}

// A stand-in for the system's script runner: records the addresses asked, answers as told.
struct StandInScript {
  // Nothing here makes the runner fail; an answer with empty text is a successful DIRECT.
  std::optional<ScriptAnswer> answer;
  std::vector<std::string> asked;

  // The returned runner keeps a pointer to this object, so the object must outlive it and must not
  // be moved meanwhile. The settings passed to the runner are ignored.
  ProxyScriptRunner runner() {
    return [this](const std::string& url, const ProxySettings&) -> Result<ScriptAnswer> {
      asked.push_back(url);
      // The address is recorded before this failure, so a failed run still counts as asked. The
      // text comes back in the expected reasons with "http: " in front.
      if (!answer)
        return CommandError::http("the configuration script could not be fetched");
      return *answer;
    };
  }
};

TEST(SystemProxy, TheScriptDecidesWhenSetAndTheFixedProxiesWhenItFails) {
  const HttpUrl url = url_of("https://downloads.example/pkg.zxp");
  // Both a script and a fixed proxy are set, so each case that uses these settings shows which of
  // the two decided.
  const ProxySettings script{false, "http://wpad.corp/proxy.pac", "fixed.corp:3128", ""};
  struct Case {
    const char* what;
    ProxySettings settings;
    std::optional<ScriptAnswer> answer;
    std::string proxy, reason;
  };
  // Of the script's "pac.corp:8080;other.corp:8080" the first proxy is used. DIRECT is an answer
  // and not a failure, so fixed.corp is not tried after it. When a script fails, its error stays
  // in the reason ahead of the fixed setting; only failed detection with nothing else set leaves
  // the reason empty.
  const Case cases[] = {
      {"the script names a proxy", script, ScriptAnswer{"pac.corp:8080;other.corp:8080"},
       "http://pac.corp:8080", "the automatic configuration script http://wpad.corp/proxy.pac"},
      {"the script answers DIRECT", script, ScriptAnswer{""}, "",
       "the automatic configuration script http://wpad.corp/proxy.pac answered DIRECT"},
      {"the script fails: the fixed proxy", script, std::nullopt, "http://fixed.corp:3128",
       "the automatic configuration script http://wpad.corp/proxy.pac failed: http: the "
       "configuration script could not be fetched; the system's fixed proxy setting"},
      {"detection finds a script",
       {true, "", "", ""},
       ScriptAnswer{"wpad-proxy.corp:80"},
       "http://wpad-proxy.corp:80",
       "automatic proxy detection"},
      {"detection finds nothing and nothing else is set: quietly direct",
       {true, "", "", ""},
       std::nullopt,
       "",
       ""},
      {"detection finds nothing: the fixed proxy",
       {true, "", "fixed.corp:3128", ""},
       std::nullopt,
       "http://fixed.corp:3128",
       "automatic proxy detection failed: http: the configuration script could not be fetched; "
       "the system's fixed proxy setting"},
      {"no script: the fixed proxy",
       {false, "", "https=secure.corp:443", ""},
       std::nullopt,
       "http://secure.corp:443",
       "the system's fixed proxy setting"},
      {"no script: the bypass list",
       {false, "", "fixed.corp:3128", "*.example"},
       std::nullopt,
       "",
       "on the system's bypass list"},
      {"no script: none for the scheme",
       {false, "", "http=web.corp:80", ""},
       std::nullopt,
       "",
       "the system's fixed proxies name none for https"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case, so that asked holds this case's calls alone.
    StandInScript stand_in{c.answer, {}};
    const ProxyChoice choice = choose_system_proxy(url, c.settings, stand_in.runner());
    EXPECT_EQ(choice.proxy, c.proxy);
    EXPECT_EQ(choice.reason, c.reason);
    EXPECT_FALSE(choice.from_environment);
    // The script is asked about the whole address, and only when the settings have one.
    EXPECT_EQ(stand_in.asked, c.settings.automatic() ? std::vector<std::string>{url.text}
                                                     : std::vector<std::string>{});
  }
}

TEST(SystemProxy, TheLogLineNamesTheHostTheProxyAndWhy) {
  EXPECT_EQ(proxy_log_line("downloads.example",
                           {"http://pac.corp:8080", "the automatic configuration script x"}),
            "proxy for downloads.example: http://pac.corp:8080 (the automatic configuration "
            "script x)");
  // An empty proxy is written as "none", with the reason still given.
  EXPECT_EQ(proxy_log_line("downloads.example", {"", "on the system's bypass list"}),
            "proxy for downloads.example: none (on the system's bypass list)");
}

TEST(ProxyChoice, AnyProxyVariableHandsTheChoiceToTheEnvironment) {
  test::ScopedEnv env;
  // Both spellings are cleared because names differing in case are separate variables on Linux,
  // and one left over from the machine would change the choice.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    env.unset(name);
  }
  const HttpUrl url = url_of("https://downloads.example/pkg.zxp");
  // NO_PROXY names no proxy, yet setting it alone is enough to keep the system's settings out of
  // the choice.
  env.set("NO_PROXY", "other.example");
  ProxyChoice choice = choose_proxy(url);
  EXPECT_TRUE(choice.from_environment);
  EXPECT_EQ(choice.proxy, "");
  EXPECT_EQ(choice.reason, "the proxy environment variables name none for https");

  // HTTP_PROXY does not serve an https address, so all_proxy is the one taken. The reason quotes
  // the NO_PROXY list as a condition next to the proxy.
  env.set("HTTP_PROXY", "http://web.corp:80");
  env.set("all_proxy", "http://all.corp:3128");
  choice = choose_proxy(url);
  EXPECT_EQ(choice.proxy, "http://all.corp:3128");
  EXPECT_EQ(choice.reason,
            "the environment variable all_proxy, unless NO_PROXY (other.example) names the host");
  // all_proxy is still set here, so this shows that the scheme's own variable goes before it.
  env.set("https_proxy", "http://secure.corp:443");
  EXPECT_EQ(choose_proxy(url).proxy, "http://secure.corp:443");
}

}  // namespace
}  // namespace korvale::net
