// The HTTPS client of the core (libcurl underneath): a fresh client per request, TLS
// verification on, redirects followed up to 10, the proxy variables honoured, and failures
// described with the texts the page shows after "http: ":
//   "builder error: …"                                   address unusable (before any traffic)
//   "refused url (URL): plain http to HOST …"           plain http to another computer
//   "refused redirect from URL to url (URL): …"         a redirect to plain http elsewhere
//   "error sending request for url (URL)"               resolution, connection, TLS
//   "error following redirect for url (URL)"            more than 10 redirects
//   "HTTP status client error (404 Not Found) for url (URL)"   final status 400–499
//   "HTTP status server error (503 Service Unavailable) for url (URL)"   final status 500–599
//   a body-error text                                    the body could not be read completely
// Every hop, the first and each redirect, must be https, or plain http to this computer itself
// (is_loopback_host()) unless the request is https-only; any other is refused before it is
// requested. Requests to this computer itself never go through a proxy: the proxy variables
// apply to other computers only.
// A request that receives nothing for `stall_limit` fails with an http error.
// Thread-safety: every function may be called from any thread; requests share nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace korvale::net {

struct ClientOptions {
  // The User-Agent header; nothing sends none of our own.
  std::optional<std::string> user_agent;
  // A transfer that receives no byte for this long fails.
  std::chrono::seconds stall_limit{30};
  // libcurl's receive buffer in bytes; 0 keeps its default and hands every piece libcurl
  // delivers (at most 16 KiB) on as it comes. When set, what one read brought is handed on as one
  // chunk of at most this size, so a fast link gives fewer, larger chunks.
  size_t receive_buffer = 0;
  // get() only: a body longer than this, announced or received, fails, as a document held whole
  // in memory must stay small.
  std::uint64_t body_limit = std::uint64_t{8} << 20;
  // Every hop must be https, plain http to this computer itself included (what is fetched is
  // about to be run, such as the program's own update).
  bool https_only = false;
};

struct ResponseHead {
  long status = 0;
  // The exact body length when the response announces one.
  std::optional<std::uint64_t> content_length;
};

// GET `url` and return the whole body. Status 400–599 fails with the status text; a body longer
// than `options.body_limit` with "the response for url (URL) is larger than the limit of N",
// before more than the limit is held.
Result<std::string> get(const std::string& url, const ClientOptions& options);

// Receives a streamed body. Returning an error from either function stops the transfer, and
// get_streamed() returns that same error unchanged (so io and cancellation errors keep their
// kind).
class StreamReceiver {
 public:
  virtual ~StreamReceiver() = default;
  // Called once, after the final status was accepted and before the first chunk (or at the end
  // for an empty body).
  virtual Result<void> on_head(const ResponseHead& head) = 0;
  // Called for every chunk, in order, as the network delivers it.
  virtual Result<void> on_chunk(std::string_view chunk) = 0;
  // Called about once a second for as long as the transfer runs, data or not (while connecting
  // and while a stalled server sends nothing too), so that a cancel ends it within a second.
  virtual Result<void> on_wait() { return {}; }
};

// GET `url` and hand the body to `receiver` chunk by chunk; the body is never held whole.
// Status 400–599 fails with the status text before on_head() is called.
Result<void> get_streamed(const std::string& url, const ClientOptions& options,
                          StreamReceiver& receiver);

}  // namespace korvale::net
