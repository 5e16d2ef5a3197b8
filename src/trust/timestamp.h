// An RFC 3161 time stamp token: the time it vouches for, once its signature and its imprint of
// the stamped bytes are checked.
// Thread-safety: stateless.
#pragma once

#include <ctime>
#include <string_view>

#include "common/result.h"

namespace korvale::trust {

struct TimeStamp {
  std::time_t time = 0;
  // Whether the authority's certificate reaches a root this system trusts, is made for time
  // stamps and was valid at the time it gives. A stamp any signer can make for themselves vouches
  // for nothing.
  bool trusted = false;
};

// The time that `token` (DER of a TimeStampToken) gives to `stamped`, and whether its authority
// is trusted. Fails with a plain message when the token cannot be read, its signature does not
// verify with the certificate it carries, or its imprint is not that of `stamped`.
Result<TimeStamp> read_timestamp(std::string_view token, std::string_view stamped);

}  // namespace korvale::trust
