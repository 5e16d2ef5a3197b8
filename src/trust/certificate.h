// The signer's certificates (X.509, OpenSSL): who they name, when they are valid, whether their
// chain reaches a certificate the system trusts, and the check of an RSA signature with the
// leaf's key.
// Thread-safety: a Certificates object is used by one thread; separate objects are independent.
#pragma once

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

struct x509_st;

namespace korvale::trust {

enum class DigestAlgorithm { kSha1, kSha256, kSha384, kSha512 };

// The digest of `bytes`, raw.
std::string digest(DigestAlgorithm algorithm, std::string_view bytes);

// A certificate's validity period, as seconds since 1970 (UTC).
struct Validity {
  std::time_t not_before = 0;
  std::time_t not_after = 0;
};

class Certificates {
 public:
  // Reads DER certificates. Fails with a plain message when one is not a certificate, or when
  // there is none.
  static Result<Certificates> from_der(const std::vector<std::string>& der);

  ~Certificates();
  Certificates(Certificates&&) noexcept;
  Certificates& operator=(Certificates&&) noexcept;

  // The leaf's subject, e.g. "CN=Studio Tools, O=Korvale".
  std::string signer() const;
  Validity validity() const;
  // Whether the leaf names itself as its issuer and its own key signs it.
  bool self_signed() const;
  // Whether the leaf's chain, through the other certificates given, reaches a certificate of
  // the system's trust store (the validity periods aside; they are reported on their own).
  bool trusted() const;
  // Whether the leaf may sign code: no extended key usage, or one that names code signing (or any
  // purpose), and no key usage, or one that includes digital signatures. A TLS server's
  // certificate is not a code signer's, whoever issued it.
  bool made_for_code_signing() const;
  // Whether `signature` is the leaf key's RSA PKCS #1 v1.5 signature of `data` with `algorithm`.
  bool verifies(DigestAlgorithm algorithm, std::string_view data, std::string_view signature) const;

 private:
  Certificates() = default;
  // The leaf first: the certificate that issued none of the others.
  std::vector<x509_st*> chain_;
};

// Adds the certificates the system trusts to `store` (an X509_STORE): on Linux OpenSSL's default
// places (SSL_CERT_FILE, SSL_CERT_DIR or the system bundle), on Windows the root store.
void add_system_roots(void* store);

// What a chain is checked for besides reaching a trusted root.
struct ChainCheck {
  // An OpenSSL X509_PURPOSE_* the leaf and its issuers must serve; 0 for none.
  int purpose = 0;
  // The time at which every certificate of the chain must be valid; nothing ignores validity.
  std::optional<std::time_t> at = std::nullopt;
};

// Whether `leaf` (an X509), through `others` (a STACK_OF(X509), may be null), reaches a
// certificate the system trusts, as `check` asks.
bool reaches_trusted_root(x509_st* leaf, void* others, const ChainCheck& check);

}  // namespace korvale::trust
