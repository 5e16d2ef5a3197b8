#include "net/http_url.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace korvale::net {
namespace {

// Any scheme parses (so that the scheme check can name it), and spaces and non-ASCII bytes in
// the path and query are percent-encoded as a browser would rather than rejected or sent raw.
constexpr unsigned kParseFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE;

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};

std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, 0) != CURLUE_OK)
    return std::nullopt;
  std::unique_ptr<char, CurlTextDeleter> owned(raw);
  return std::string(raw);
}

// The parsed form of whatever `url` holds now, or an explanation of why it is unusable.
Result<HttpUrl> http_url_of(CURLU* url) {
  const auto scheme = url_part(url, CURLUPART_SCHEME);
  const auto text = url_part(url, CURLUPART_URL);
  if (!scheme || !text)
    return CommandError::http("builder error: the address has no scheme");
  std::string host = url_part(url, CURLUPART_HOST).value_or("");
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (*scheme != "http" && *scheme != "https") {
    return CommandError::http("builder error: URL scheme \"" + *scheme +
                              "\" is not allowed (only http and https are)");
  }
  return HttpUrl{*text, *scheme, std::move(host)};
}

bool is_loopback_ipv6(std::string_view host) {
  if (host.size() < 2 || host.front() != '[' || host.back() != ']')
    return false;
  std::string address(host.substr(1, host.size() - 2));
  address = address.substr(0, address.find('%'));  // a zone names an interface, not the address
  in6_addr parsed{};
  if (::inet_pton(AF_INET6, address.c_str(), &parsed) != 1)
    return false;
  return IN6_IS_ADDR_LOOPBACK(&parsed) ||
         (IN6_IS_ADDR_V4MAPPED(&parsed) && parsed.s6_addr[12] == 127);
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  if (host == "localhost")
    return true;
  if (is_loopback_ipv6(host))
    return true;
  // inet_pton() takes only the four-number dotted form, so "127.1" or "0x7f.1" name nothing here.
  in_addr parsed{};
  return ::inet_pton(AF_INET, std::string(host).c_str(), &parsed) == 1 &&
         (ntohl(parsed.s_addr) >> 24) == 127;
}

Result<HttpUrl> parse_http_url(const std::string& text) {
  UrlHandle url(curl_url());
  if (!url)
    return CommandError::http("builder error: out of memory");
  // Only absolute addresses: no default or guessed scheme.
  const CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), kParseFlags);
  if (code != CURLUE_OK) {
    return CommandError::http("builder error: relative or malformed URL (" +
                              std::string(curl_url_strerror(code)) + ")");
  }
  return http_url_of(url.get());
}

std::optional<HttpUrl> resolve_redirect(const HttpUrl& base, const std::string& location) {
  UrlHandle url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, base.text.c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  // With a base already set, a relative location is resolved against it.
  if (curl_url_set(url.get(), CURLUPART_URL, location.c_str(), kParseFlags) != CURLUE_OK) {
    return std::nullopt;
  }
  Result<HttpUrl> resolved = http_url_of(url.get());
  if (!resolved)
    return std::nullopt;
  return std::move(resolved).value();
}

}  // namespace korvale::net
