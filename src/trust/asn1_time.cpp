/*
 * Converts through a broken-down time read as UTC, so the machine's own time zone does not shift
 * the result.
 */
#include "trust/asn1_time.h"

namespace korvale::trust {

std::time_t asn1_seconds(const ASN1_TIME* time) {
  std::tm parts{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1)
    return 0;
#ifdef _WIN32
  return _mkgmtime(&parts);
#else
  return timegm(&parts);
#endif
}

}  // namespace korvale::trust
