#include "net/http_url.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <memory>
#include <vector>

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

// The four numbers of an IPv4 address written as four decimal numbers without leading zeros
// ("127.0.0.1"), or nothing. Read here rather than by the system, so that every platform reads
// the same forms: "127.1" or "0x7f.0.0.1" are no address here.
std::optional<std::array<std::uint8_t, 4>> ipv4_address(std::string_view text) {
  std::array<std::uint8_t, 4> address{};
  for (size_t i = 0; i < address.size(); ++i) {
    const size_t stop = i + 1 < address.size() ? text.find('.') : text.size();
    if (stop == std::string_view::npos)
      return std::nullopt;
    const std::string_view number = text.substr(0, stop);
    unsigned value = 256;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size() || number.size() > 3 ||
        (number.size() > 1 && number[0] == '0') || value > 255)
      return std::nullopt;
    address[i] = static_cast<std::uint8_t>(value);
    text.remove_prefix(std::min(text.size(), stop + 1));
  }
  return address;
}

// The 16-bit groups of one side of an IPv6 address's "::" (all of it when it has none), appended
// to `groups`; the last may be an IPv4 address (two groups) when `may_end_in_ipv4`. False when a
// group is malformed.
bool read_ipv6_groups(std::string_view text, bool may_end_in_ipv4,
                      std::vector<std::uint16_t>& groups) {
  while (!text.empty()) {
    const size_t stop = text.find(':');
    const std::string_view group = text.substr(0, stop);
    if (stop == std::string_view::npos && may_end_in_ipv4 &&
        group.find('.') != std::string_view::npos) {
      const auto ipv4 = ipv4_address(group);
      if (!ipv4)
        return false;
      groups.push_back(static_cast<std::uint16_t>((*ipv4)[0] << 8 | (*ipv4)[1]));
      groups.push_back(static_cast<std::uint16_t>((*ipv4)[2] << 8 | (*ipv4)[3]));
      return true;
    }
    std::uint16_t value = 0;
    const auto [end, error] = std::from_chars(group.data(), group.data() + group.size(), value, 16);
    if (group.empty() || group.size() > 4 || error != std::errc() ||
        end != group.data() + group.size())
      return false;
    groups.push_back(value);
    if (stop == std::string_view::npos)
      return true;
    text.remove_prefix(stop + 1);
    if (text.empty())
      return false;  // a trailing ':'
  }
  return true;
}

// The eight groups of an IPv6 address in text form ("::1", "0:0:0:0:0:0:0:1",
// "::ffff:127.0.0.1"), or nothing.
std::optional<std::array<std::uint16_t, 8>> ipv6_address(std::string_view text) {
  std::array<std::uint16_t, 8> address{};
  std::vector<std::uint16_t> head, tail;
  const size_t gap = text.find("::");
  if (gap == std::string_view::npos) {
    if (!read_ipv6_groups(text, true, head) || head.size() != address.size())
      return std::nullopt;
  } else {
    const std::string_view after = text.substr(gap + 2);
    if (after.find("::") != std::string_view::npos ||
        !read_ipv6_groups(text.substr(0, gap), false, head) ||
        !read_ipv6_groups(after, true, tail) || head.size() + tail.size() >= address.size())
      return std::nullopt;
  }
  std::copy(head.begin(), head.end(), address.begin());
  std::copy(tail.begin(), tail.end(), address.end() - static_cast<std::ptrdiff_t>(tail.size()));
  return address;
}

// True for "[::1]", also written out or with a zone, and for an IPv4-mapped 127 address.
bool is_loopback_ipv6(std::string_view host) {
  if (host.size() < 2 || host.front() != '[' || host.back() != ']')
    return false;
  host = host.substr(1, host.size() - 2);
  host = host.substr(0, host.find('%'));  // a zone names an interface, not the address
  const auto address = ipv6_address(host);
  if (!address)
    return false;
  constexpr std::array<std::uint16_t, 8> kLoopback{0, 0, 0, 0, 0, 0, 0, 1};
  const bool mapped = std::all_of(address->begin(), address->begin() + 5,
                                  [](std::uint16_t group) { return group == 0; }) &&
                      (*address)[5] == 0xffff;
  return *address == kLoopback || (mapped && (*address)[6] >> 8 == 127);
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  if (host == "localhost")
    return true;
  if (is_loopback_ipv6(host))
    return true;
  const auto ipv4 = ipv4_address(host);
  return ipv4 && (*ipv4)[0] == 127;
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
