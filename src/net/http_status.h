// Status codes: their standard reason phrases and the failure text of an error status.
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace korvale::net {

// The registered reason phrase of `status` ("Not Found" for 404), or the empty text when the
// code is not registered. Servers' own phrases are never used: they vary and may be empty.
std::string_view reason_phrase(long status);

// True for the statuses that fail a request: 400–599.
bool is_error_status(long status);

// "HTTP status client error (404 Not Found) for url (URL)" for 400–499, "HTTP status server
// error (…)" for 500–599. REQUIRES: is_error_status(status).
std::string status_error_text(long status, std::string_view url);

}  // namespace korvale::net
