/*
 * Wraps OpenSSL to hash bytes, read a signer's certificates and judge them. Reading puts the leaf
 * at the front of the chain, and the questions about name, validity, purpose, signature and trust
 * all start from that front element. Trust is decided by a chain check that can also be called on
 * its own, with a purpose and a time. A certificate object owns its X509 pointers, while the stack
 * built for a chain check only borrows them.
 */
#include "trust/certificate.h"

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "trust/asn1_time.h"

namespace korvale::trust {
namespace {

const EVP_MD* message_digest(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::kSha1:
      return EVP_sha1();
    case DigestAlgorithm::kSha256:
      return EVP_sha256();
    case DigestAlgorithm::kSha384:
      return EVP_sha384();
    case DigestAlgorithm::kSha512:
      return EVP_sha512();
  }
  return EVP_sha256();
}

struct StoreFree {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct StoreContextFree {
  void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
};
// Frees the stack alone and not the certificates in it, which still belong to `chain_`; freeing
// them here too would release them twice.
struct StackFree {
  void operator()(STACK_OF(X509) * stack) const { sk_X509_free(stack); }
};
struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::string digest(DigestAlgorithm algorithm, std::string_view bytes) {
  // Sized for the longest digest; `length` then says how much is used, for example 32 bytes for
  // SHA-256.
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), out, &length, message_digest(algorithm), nullptr);
  return std::string(reinterpret_cast<const char*>(out), length);
}

Result<Certificates> Certificates::from_der(const std::vector<std::string>& der) {
  Certificates certificates;
  for (const std::string& bytes : der) {
    // d2i_X509 moves the pointer it is given past what it read, so it gets a local one.
    const auto* start = reinterpret_cast<const unsigned char*>(bytes.data());
    X509* certificate = d2i_X509(nullptr, &start, static_cast<long>(bytes.size()));
    if (certificate == nullptr)
      return CommandError::message("one of its certificates cannot be read");
    certificates.chain_.push_back(certificate);
  }
  if (certificates.chain_.empty())
    return CommandError::message("it carries no certificate");
  // The leaf is the certificate that issued none of the others.
  auto& chain = certificates.chain_;
  // Given root, intermediate, leaf, the first two each issued another, so i = 2 is chosen and
  // swapped to the front: leaf, intermediate, root. When every certificate issued another, as with
  // two copies of a self-signed one, nothing is swapped and the first given counts as the leaf.
  for (size_t i = 0; i < chain.size(); ++i) {
    bool issued_another = false;
    for (size_t j = 0; j < chain.size(); ++j) {
      // A self-signed certificate issued itself, so i == j is left out; otherwise a lone
      // self-signed leaf would be passed over.
      if (i != j && X509_check_issued(chain[i], chain[j]) == X509_V_OK)
        issued_another = true;
    }
    if (!issued_another) {
      std::swap(chain[0], chain[i]);
      break;
    }
  }
  return certificates;
}

Certificates::~Certificates() {
  for (X509* certificate : chain_)
    X509_free(certificate);
}

// Leaves `other` without certificates, so its destructor frees nothing. The const methods call
// front() and need at least one, so a moved-from object may only be destroyed or assigned to.
Certificates::Certificates(Certificates&& other) noexcept
    : chain_(std::exchange(other.chain_, {})) {}

Certificates& Certificates::operator=(Certificates&& other) noexcept {
  // The old certificates go to `other`, whose destructor frees them.
  std::swap(chain_, other.chain_);
  return *this;
}

std::string Certificates::signer() const {
  BIO* out = BIO_new(BIO_s_mem());
  X509_NAME_print_ex(
      out, X509_get_subject_name(chain_.front()), 0,
      XN_FLAG_SEP_CPLUS_SPC | XN_FLAG_FN_SN | ASN1_STRFLGS_UTF8_CONVERT | ASN1_STRFLGS_ESC_CTRL);
  char* data = nullptr;
  const long length = BIO_get_mem_data(out, &data);
  // `data` points into the BIO's own memory and is not zero-terminated, so it is copied by length
  // before BIO_free.
  std::string text(data, static_cast<size_t>(length));
  BIO_free(out);
  return text;
}

Validity Certificates::validity() const {
  return {asn1_seconds(X509_get0_notBefore(chain_.front())),
          asn1_seconds(X509_get0_notAfter(chain_.front()))};
}

bool Certificates::self_signed() const {
  // The 1 asks OpenSSL to verify the signature as well, not just compare names; an error result
  // counts as not self-signed.
  return X509_self_signed(chain_.front(), 1) == 1;
}

bool reaches_trusted_root(X509* leaf, void* others, const ChainCheck& check) {
  std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
  std::unique_ptr<X509_STORE_CTX, StoreContextFree> context(X509_STORE_CTX_new());
  if (!store || !context)
    return false;
  add_system_roots(store.get());
  // `others` can only supply links between the leaf and a root; the anchors come from `store`. The
  // purpose and time are set afterwards because this call resets the context.
  if (X509_STORE_CTX_init(context.get(), store.get(), leaf, static_cast<STACK_OF(X509)*>(others)) !=
      1)
    return false;
  if (check.purpose != 0 && X509_STORE_CTX_set_purpose(context.get(), check.purpose) != 1)
    return false;
  if (check.at)
    X509_STORE_CTX_set_time(context.get(), 0, *check.at);
  else
    X509_STORE_CTX_set_flags(context.get(), X509_V_FLAG_NO_CHECK_TIME);
  // A negative result means the check itself failed, and it counts as not trusted.
  return X509_verify_cert(context.get()) == 1;
}

bool Certificates::trusted() const {
  std::unique_ptr<STACK_OF(X509), StackFree> untrusted(sk_X509_new_null());
  if (!untrusted)
    return false;
  for (size_t i = 1; i < chain_.size(); ++i)
    sk_X509_push(untrusted.get(), chain_[i]);
  // The empty ChainCheck asks for no purpose and ignores validity periods.
  return reaches_trusted_root(chain_.front(), untrusted.get(), {});
}

bool Certificates::made_for_code_signing() const {
  X509* leaf = chain_.front();
  // A missing extension restricts nothing, so a usage counts against the leaf only when its flag
  // says the extension is present.
  const std::uint32_t extensions = X509_get_extension_flags(leaf);
  if ((extensions & EXFLAG_XKUSAGE) != 0 &&
      (X509_get_extended_key_usage(leaf) & (XKU_CODE_SIGN | XKU_ANYEKU)) == 0)
    return false;
  if ((extensions & EXFLAG_KUSAGE) != 0 && (X509_get_key_usage(leaf) & KU_DIGITAL_SIGNATURE) == 0)
    return false;
  return true;
}

bool Certificates::verifies(DigestAlgorithm algorithm, std::string_view data,
                            std::string_view signature) const {
  EVP_PKEY* key = X509_get0_pubkey(chain_.front());
  if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA)
    return false;
  std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  if (!context ||
      EVP_DigestVerifyInit(context.get(), nullptr, message_digest(algorithm), nullptr, key) != 1)
    return false;
  // Hashes `data` itself, so callers pass the signed bytes and not their digest. Only 1 is a
  // match: 0 is a wrong signature and a negative value an error.
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                          data.size()) == 1;
}

}  // namespace korvale::trust
