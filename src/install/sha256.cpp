/*
 * Feeds the pieces to one OpenSSL digest context and ends that context in digest(), which
 * hex_digest() also goes through; so only one of the two may be called, once, after the last
 * update().
 */
#include "install/sha256.h"

#include <openssl/evp.h>

#include <cctype>
#include <cstdlib>

namespace korvale {

struct Sha256::Context {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  // Failing to set up a digest means the crypto library is unusable: an internal fault.
  if (context_->md == nullptr || EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1)
    std::abort();
}

// Defined here because unique_ptr needs the complete Context to delete it.
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  if (EVP_DigestUpdate(context_->md, bytes.data(), bytes.size()) != 1)
    std::abort();
}

std::string Sha256::digest() {
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_->md, bytes, &length) != 1)
    std::abort();
  return std::string(reinterpret_cast<const char*>(bytes), length);
}

std::string Sha256::hex_digest() {
  static constexpr char kDigits[] = "0123456789abcdef";
  const std::string bytes = digest();
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char byte : bytes) {
    // The high half comes first: 0xAF gives "af". Without the cast a signed char would make this
    // byte negative, and so the index too.
    hex.push_back(kDigits[static_cast<unsigned char>(byte) >> 4]);
    hex.push_back(kDigits[static_cast<unsigned char>(byte) & 0x0F]);
  }
  return hex;
}

bool same_hex_digest(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace korvale
