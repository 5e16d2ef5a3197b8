// SHA-256 (FIPS 180-4) computed piece by piece, for a package as it is written.
// Thread-safety: one object per thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace korvale {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // Adds `bytes` to the digest. REQUIRES: hex_digest() not called yet.
  void update(std::string_view bytes);

  // The digest of everything added, as 64 lowercase hexadecimal digits. Call once.
  std::string hex_digest();

  // The digest of everything added, as its 32 bytes. Call once, instead of hex_digest().
  std::string digest();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// True iff `a` and `b` are the same hexadecimal text regardless of letter case.
bool same_hex_digest(std::string_view a, std::string_view b);

}  // namespace korvale
