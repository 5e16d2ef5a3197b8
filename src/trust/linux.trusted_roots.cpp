/*
 * Fills the store that chain checks end in from OpenSSL's default locations.
 */
#include <openssl/x509.h>

#include "trust/certificate.h"

namespace korvale::trust {

void add_system_roots(void* store) {
  X509_STORE_set_default_paths(static_cast<X509_STORE*>(store));
}

}  // namespace korvale::trust
