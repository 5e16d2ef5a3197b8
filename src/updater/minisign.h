// Signatures in the minisign format, checked with OpenSSL's Ed25519 and BLAKE2b-512.
//
// A public key file is two lines: "untrusted comment: …" and the base64 of "Ed" + 8-byte key id
// + 32-byte Ed25519 key. A signature file is four lines: "untrusted comment: …", the base64 of
// the algorithm ("Ed": the file itself is signed; "ED": its BLAKE2b-512 digest is) + key id +
// 64-byte signature, "trusted comment: TEXT", and the base64 of the 64-byte global signature
// over the signature bytes followed by TEXT.
// Thread-safety: plain value types and pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace korvale::updater {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

enum class SignatureAlgorithm {
  kPlain,      // "Ed": Ed25519 over the file's bytes
  kPrehashed,  // "ED": Ed25519 over the BLAKE2b-512 digest of the file
};

struct Signature {
  SignatureAlgorithm algorithm = SignatureAlgorithm::kPrehashed;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// Parses a public key given as the base64 text of the whole two-line key file (the form the
// build setting holds) or as the key line alone. Fails with "invalid update public key: …".
Result<PublicKey> parse_public_key(std::string_view text);

// Parses a signature given as the base64 text of the whole signature file (the form the update
// feed carries) or as the file's text itself. Fails with "invalid update signature: …".
Result<Signature> parse_signature(std::string_view text);

// Checks that `file` was signed by `key`: the key ids must match, the signature must verify over
// the file (read piece by piece for "ED"; whole for "Ed", which signs the raw bytes), and the
// global signature must verify over the signature and the trusted comment. Fails with a text
// that starts "signature verification failed: ", or an io error when the file cannot be read.
Result<void> verify_file(const std::filesystem::path& file, const Signature& signature,
                         const PublicKey& key);

// The key id as minisign prints it: 16 upper-case hex digits.
std::string key_id_text(const KeyId& key_id);

}  // namespace korvale::updater
