// Why a transfer failed, named for the user: the stable codes and parameters that go with the
// client's failure texts, so that the page can say in the user's language whether the name did not
// resolve, the connection was refused or timed out, the certificate is not trusted or a proxy
// refused, and for which host.
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "common/command_error.h"

namespace korvale::net {

// What stopped a request before any response arrived; "other" when libcurl's code `curl_code`
// names none of the causes above.
std::string_view failure_cause(int curl_code);

// The English words for a cause, as appended to the failure text: "the name did not resolve",
// "the connection was refused", …; empty for "other".
std::string_view failure_cause_words(std::string_view cause);

// `error` with the code "network" and the parameters "host" and "cause".
CommandError with_network_cause(CommandError error, std::string_view host, std::string_view cause);

// `error` with the code "httpStatus" and the parameters "status" and "host".
CommandError with_http_status(CommandError error, long status, std::string_view host);

// `error` with the code "transferBroken" (the response began but did not arrive whole) and the
// parameter "host".
CommandError with_broken_transfer(CommandError error, std::string_view host);

}  // namespace korvale::net
