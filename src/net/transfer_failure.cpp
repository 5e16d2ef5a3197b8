/*
 * Maps a libcurl result code to a stable cause name, maps that name to English words, and attaches
 * codes and parameters to an error. The two lookups share no table, only the spelling of the
 * names, so a cause added or renamed in failure_cause() needs the same change in
 * failure_cause_words().
 */
#include "net/transfer_failure.h"

#include <curl/curl.h>

namespace korvale::net {

// Takes a plain int so that the header needs no libcurl include; the cast below restores the enum.
// The returned view refers to a string literal and so never dangles.
std::string_view failure_cause(int curl_code) {
  switch (static_cast<CURLcode>(curl_code)) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return "nameNotResolved";
    case CURLE_COULDNT_CONNECT:
      return "connectionRefused";
    case CURLE_OPERATION_TIMEDOUT:
      return "timedOut";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return "certificateUntrusted";
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY:
      return "proxyRefused";
    // Catches every code not listed above, CURLE_OK included.
    default:
      return "other";
  }
}

std::string_view failure_cause_words(std::string_view cause) {
  if (cause == "nameNotResolved")
    return "the name did not resolve";
  if (cause == "connectionRefused")
    return "the connection was refused";
  if (cause == "timedOut")
    return "the connection timed out";
  if (cause == "certificateUntrusted")
    return "the server's certificate is not trusted";
  if (cause == "proxyRefused")
    return "the proxy refused the connection";
  // Reached for "other" and for any unknown name, so a caller has to test for empty before
  // appending the words.
  return {};
}

CommandError with_network_cause(CommandError error, std::string_view host, std::string_view cause) {
  return std::move(error).with_code("network",
                                    {{"host", std::string(host)}, {"cause", std::string(cause)}});
}

CommandError with_http_status(CommandError error, long status, std::string_view host) {
  // The status travels as decimal text: 404 becomes "404".
  return std::move(error).with_code(
      "httpStatus", {{"status", std::to_string(status)}, {"host", std::string(host)}});
}

CommandError with_broken_transfer(CommandError error, std::string_view host) {
  return std::move(error).with_code("transferBroken", {{"host", std::string(host)}});
}

}  // namespace korvale::net
