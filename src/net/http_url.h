// Absolute http and https addresses, parsed before any traffic, and redirect targets resolved
// against them.
// Thread-safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace korvale::net {

struct HttpUrl {
  // The normalised address, as requested and as named in failure texts.
  std::string text;
  // "http" or "https".
  std::string scheme;
  // The host as the address spells it (an IPv6 address in brackets), in lower case.
  std::string host;
};

// Parses `text` as an absolute address whose scheme is http or https. Anything else fails with
// an http error that begins with "builder error".
Result<HttpUrl> parse_http_url(const std::string& text);

// Returns true iff `host` (as HttpUrl::host spells it) names this computer itself: "localhost",
// an IPv4 address in 127.0.0.0/8 written as four decimal numbers, or the IPv6 loopback address
// ::1 (also as an IPv4-mapped 127 address).
bool is_loopback_host(std::string_view host);

// The address a redirect's `location` (absolute or relative) leads to from `base`, or nothing
// when it does not parse or leaves http and https.
std::optional<HttpUrl> resolve_redirect(const HttpUrl& base, const std::string& location);

}  // namespace korvale::net
