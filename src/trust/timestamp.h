// An RFC 3161 time stamp token: the time it vouches for, once its signature and its imprint of
// the stamped bytes are checked.
// Thread-safety: stateless.
#pragma once

#include <ctime>
#include <string_view>

#include "common/result.h"

namespace korvale::trust {

// The time that `token` (DER of a TimeStampToken) gives to `stamped`. Fails with a plain message
// when the token cannot be read, its signature does not verify with the certificate it carries,
// or its imprint is not that of `stamped`.
Result<std::time_t> timestamp_time(std::string_view token, std::string_view stamped);

}  // namespace korvale::trust
