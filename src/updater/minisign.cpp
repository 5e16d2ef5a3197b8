/*
 * Parses minisign public keys and signatures and verifies a file against them with OpenSSL's
 * Ed25519. Both parsers split their input into lines, decode the base64 fields strictly and check
 * each decoded length before copying fixed slices into arrays. verify_file then compares the key
 * ids, builds the signed message from the file (its BLAKE2b-512 digest or its full contents, as
 * the signature's algorithm says) and checks two signatures: one over that message, and one over
 * the first signature followed by the trusted comment.
 */
#include "updater/minisign.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "platform/platform.h"

namespace korvale::updater {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// The result is a view into the caller's text, which must outlive it.
std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos)
    return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Strict base64 (with padding): nothing for any text that is not exactly that.
std::optional<std::string> decode_base64(std::string_view text) {
  text = trim(text);
  if (text.empty() || text.size() % 4 != 0)
    return std::nullopt;
  const bool valid = std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
  });
  // The character test lets '=' through anywhere, so the text before the padding is searched for
  // one as well.
  const size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  if (!valid || text.substr(0, text.size() - padding).find('=') != std::string_view::npos)
    return std::nullopt;
  std::string bytes(text.size() / 4 * 3, '\0');
  const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                      reinterpret_cast<const unsigned char*>(text.data()),
                                      static_cast<int>(text.size()));
  if (written < 0)
    return std::nullopt;
  // EVP_DecodeBlock counts padding as decoded bytes: 88 characters ending in two '=' give 66, and
  // taking off 2 leaves the 64 bytes of a signature.
  bytes.resize(static_cast<size_t>(written) - padding);
  return bytes;
}

// The lines are views into `text`, which must outlive them. A newline at the very end adds no
// empty line, so a two-line file gives two entries with or without it.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r'))
      line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos)
      break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Reads N bytes whatever the size of `from`, so callers check the decoded length first.
template <size_t N>
void copy_bytes(std::string_view from, std::array<std::uint8_t, N>& to) {
  std::memcpy(to.data(), from.data(), N);
}

CommandError bad_key(std::string_view why) {
  return CommandError::message(fmt::format("invalid update public key: {}", why));
}

CommandError bad_signature(std::string_view why) {
  return CommandError::message(fmt::format("invalid update signature: {}", why));
}

CommandError failed(std::string_view why) {
  return CommandError::message(fmt::format("signature verification failed: {}", why));
}

// The 42 bytes are a 2-byte algorithm tag, an 8-byte key id and a 32-byte key, hence the slices at
// 0, 2 and 10.
Result<PublicKey> key_from_line(std::string_view line) {
  const auto bytes = decode_base64(line);
  if (!bytes || bytes->size() != 42)
    return bad_key("the key line is not the base64 of 42 bytes");
  if (bytes->substr(0, 2) != "Ed")
    return bad_key("not an Ed25519 key");
  PublicKey key;
  copy_bytes(std::string_view(*bytes).substr(2, 8), key.key_id);
  copy_bytes(std::string_view(*bytes).substr(10, 32), key.key);
  return key;
}

bool ed25519_verify(const std::array<std::uint8_t, 32>& public_key,
                    const std::array<std::uint8_t, 64>& signature, std::string_view message) {
  PkeyPtr key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()));
  MdCtxPtr context(EVP_MD_CTX_new());
  // The digest argument stays null because Ed25519 does its own hashing; OpenSSL offers it only
  // through the one-shot EVP_DigestVerify, which needs the whole message at once.
  if (!key || !context ||
      EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return false;
  }
  // Only 1 means a valid signature; errors can be negative, which would count as true if converted
  // to bool.
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

Result<std::ifstream> open_for_reading(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream)
    return platform::io_error(std::error_code(errno, std::generic_category()));
  return stream;
}

// The BLAKE2b-512 digest of the file, read in 64 KiB pieces.
Result<std::string> blake2b512_of(const std::filesystem::path& file) {
  auto stream = open_for_reading(file);
  if (!stream)
    return std::move(stream).error();
  MdCtxPtr context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_blake2b512(), nullptr) != 1)
    return CommandError::message("signature verification failed: BLAKE2b-512 is unavailable");
  std::vector<char> buffer(64 * 1024);
  while (*stream) {
    stream->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read usually falls short and sets the fail bit, but gcount still gives the bytes
    // that arrived: a 100 KiB file is hashed as 64 KiB, then 36 KiB.
    EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(stream->gcount()));
  }
  // Reaching the end sets the fail bit too, so only bad() tells a read error from a normal end.
  if (stream->bad())
    return platform::io_error(std::error_code(EIO, std::generic_category()));
  std::string digest(64, '\0');
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), reinterpret_cast<unsigned char*>(digest.data()), &length);
  digest.resize(length);
  return digest;
}

// A plain signature covers the contents themselves, so the file has to be held in memory whole.
Result<std::string> whole_file(const std::filesystem::path& file) {
  auto stream = open_for_reading(file);
  if (!stream)
    return std::move(stream).error();
  std::string content{std::istreambuf_iterator<char>(*stream), std::istreambuf_iterator<char>()};
  if (stream->bad())
    return platform::io_error(std::error_code(EIO, std::generic_category()));
  return content;
}

}  // namespace

// A bare key is 42 bytes, so 42 / 3 * 4 = 56 characters. The length is taken after trimming, so
// that a trailing newline does not send a bare key down the key file path.
Result<PublicKey> parse_public_key(std::string_view text) {
  text = trim(text);
  // The bare key line is 56 characters; the key file's base64 is longer.
  if (text.size() == 56)
    return key_from_line(text);
  const auto file = decode_base64(text);
  if (!file)
    return bad_key("not base64 text");
  const auto lines = lines_of(*file);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrustedPrefix))
    return bad_key("not a two-line key file");
  return key_from_line(lines[1]);
}

Result<Signature> parse_signature(std::string_view text) {
  text = trim(text);
  std::string file(text);
  // The signature file may come as plain text or wrapped in one more layer of base64; the comment
  // prefix tells which.
  if (!text.starts_with(kUntrustedPrefix)) {
    auto decoded = decode_base64(text);
    if (!decoded)
      return bad_signature("not base64 text");
    file = std::move(*decoded);
  }
  const auto lines = lines_of(file);
  // The count is tested first, so the indexing below stays in range. Lines after the fourth are
  // ignored.
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return bad_signature("not a minisign signature file");
  }
  const auto signature_bytes = decode_base64(lines[1]);
  if (!signature_bytes || signature_bytes->size() != 74)
    return bad_signature("the signature line is not the base64 of 74 bytes");
  const auto global_bytes = decode_base64(lines[3]);
  if (!global_bytes || global_bytes->size() != 64)
    return bad_signature("the global signature is not the base64 of 64 bytes");
  Signature signature;
  const std::string_view algorithm = std::string_view(*signature_bytes).substr(0, 2);
  // The two tags differ only in case, so this comparison must stay case-sensitive.
  if (algorithm == "Ed") {
    signature.algorithm = SignatureAlgorithm::kPlain;
  } else if (algorithm == "ED") {
    signature.algorithm = SignatureAlgorithm::kPrehashed;
  } else {
    return bad_signature("unknown signature algorithm");
  }
  copy_bytes(std::string_view(*signature_bytes).substr(2, 8), signature.key_id);
  copy_bytes(std::string_view(*signature_bytes).substr(10, 64), signature.signature);
  // Not trimmed: the global signature covers these exact bytes, and a changed space would make it
  // fail.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  copy_bytes(std::string_view(*global_bytes), signature.global_signature);
  return signature;
}

Result<void> verify_file(const std::filesystem::path& file, const Signature& signature,
                         const PublicKey& key) {
  // Compared before the file is read, so that a wrong key is reported as such and not as a damaged
  // file.
  if (signature.key_id != key.key_id) {
    return failed(fmt::format("the file was signed with another key (key id {}, expected {})",
                              key_id_text(signature.key_id), key_id_text(key.key_id)));
  }
  auto message = signature.algorithm == SignatureAlgorithm::kPrehashed ? blake2b512_of(file)
                                                                       : whole_file(file);
  if (!message)
    return std::move(message).error();
  if (!ed25519_verify(key.key, signature.signature, *message))
    return failed("the file does not match its signature");
  // Signing the raw signature bytes together with the comment keeps a comment made for one file
  // from being used with another.
  std::string global_message(reinterpret_cast<const char*>(signature.signature.data()),
                             signature.signature.size());
  global_message += signature.trusted_comment;
  if (!ed25519_verify(key.key, signature.global_signature, global_message))
    return failed("the trusted comment does not match its signature");
  return {};
}

std::string key_id_text(const KeyId& key_id) {
  // minisign prints the id as a little-endian 64-bit number.
  std::string text;
  // Two digits per byte keep leading zeros: the bytes 01, 0A print as 0A01.
  for (auto byte = key_id.rbegin(); byte != key_id.rend(); ++byte)
    text += fmt::format("{:02X}", *byte);
  return text;
}

}  // namespace korvale::updater
