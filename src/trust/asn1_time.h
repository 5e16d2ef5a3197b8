// The seconds since 1970 (UTC) of an ASN.1 time, as certificates and time stamps carry them.
#pragma once

#include <openssl/asn1.h>

#include <ctime>

namespace korvale::trust {

// 0 for a missing or unreadable time.
std::time_t asn1_seconds(const ASN1_TIME* time);

}  // namespace korvale::trust
