// Absolute http and https addresses, parsed before any traffic, and redirect targets resolved
// against them.
// Thread-safety: pure functions.
#pragma once

#include <optional>
#include <string>

#include "common/result.h"

namespace korvale::net {

struct HttpUrl {
  // The normalised address, as requested and as named in failure texts.
  std::string text;
  // "http" or "https".
  std::string scheme;
};

// Parses `text` as an absolute address whose scheme is http or https. Anything else fails with
// an http error that begins with "builder error".
Result<HttpUrl> parse_http_url(const std::string& text);

// The address a redirect's `location` (absolute or relative) leads to from `base`, or nothing
// when it does not parse or leaves http and https.
std::optional<HttpUrl> resolve_redirect(const HttpUrl& base, const std::string& location);

}  // namespace korvale::net
