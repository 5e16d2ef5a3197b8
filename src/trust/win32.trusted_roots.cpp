// windows.h first: wincrypt.h needs its types, and OpenSSL's headers then undo the names
// wincrypt.h defines that they use too (X509_NAME and others).
#include <windows.h>

#include <wincrypt.h>

#include <openssl/x509.h>

#include "trust/certificate.h"

namespace korvale::trust {

// The certificates of the current user's and the machine's root store ("ROOT").
void add_system_roots(void* store) {
  HCERTSTORE roots = CertOpenSystemStoreW(0, L"ROOT");
  if (roots == nullptr)
    return;
  const CERT_CONTEXT* entry = nullptr;
  while ((entry = CertEnumCertificatesInStore(roots, entry)) != nullptr) {
    const unsigned char* der = entry->pbCertEncoded;
    X509* certificate = d2i_X509(nullptr, &der, static_cast<long>(entry->cbCertEncoded));
    if (certificate == nullptr)
      continue;
    X509_STORE_add_cert(static_cast<X509_STORE*>(store), certificate);
    X509_free(certificate);
  }
  CertCloseStore(roots, 0);
}

}  // namespace korvale::trust
