// The check of a package's own signature, META-INF/signatures.xml, against the files it was
// unpacked to. The signature is an XML signature (xmldsig) whose SignedInfo, canonicalised with
// C14N 1.0 and signed with RSA (SHA-1 to SHA-512), references a Manifest holding one digest per
// file of the package; KeyInfo carries the signer's certificates, and an RFC 3161 time stamp may
// follow.
// Thread-safety: stateless; checks of different folders may run at the same time.
#pragma once

#include <atomic>
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace korvale {

// Where a package keeps its signature, relative to the folder it unpacks to.
inline constexpr std::string_view kSignaturePath = "META-INF/signatures.xml";

// The warning an unsigned package installs with.
inline constexpr std::string_view kUnsignedWarning =
    "this package is not signed: the hosts load it only with their signature check switched off";

enum class SignatureStatus { kSigned, kUnsigned, kBroken };

// Raw SHA-256 digests of files, by their path inside a folder with "/" between its names.
using WrittenDigests = std::map<std::string, std::string>;

struct SignatureReport {
  SignatureStatus status = SignatureStatus::kUnsigned;
  // kBroken: what does not match, e.g. "the package's signature does not match its contents:
  // js/main.js was changed".
  std::string problem{};
  // kSigned: the leaf certificate's subject, whether its chain reaches a certificate the system
  // trusts, whether it signed itself, its validity period.
  std::optional<std::string> signer{};
  bool trusted = false;
  bool self_signed = false;
  std::optional<std::time_t> valid_from{};
  std::optional<std::time_t> valid_until{};
  // The time the package's time stamp vouches for, when it has one.
  std::optional<std::time_t> timestamp{};
  // The files of the package, its signature file aside.
  size_t file_count = 0;
  // What the user should know although the package may be installed (unsigned, an expired
  // certificate without a time stamp).
  std::vector<std::string> warnings{};
};

// Checks the signature of the package unpacked in `folder`: no signature file is kUnsigned (with
// kUnsignedWarning); every mismatch is kBroken, naming the first one found: the signature
// value against the leaf certificate, then the signed Manifest's digest, then each file's digest
// in the Manifest's order (a reference to a file that is not there included), then any file the
// Manifest does not name. An expired or not yet valid certificate is a warning unless a time
// stamp places the signature inside its validity. Fails with an io error only when a file of the
// folder cannot be read.
//
// `written`, when given: the SHA-256 digests of the files an unpack has just written into
// `folder`. A file's SHA-256 is taken from there instead of being read back, but only when those
// are exactly the files found in the folder (a name the file system folded into another, by case
// or by a trailing dot, makes the check read every file).
//
// The signature file is found as the hosts find it: on Windows in any letter case. Its list of
// files may name a few files more than the folder holds, no more. `cancel`, when given and set,
// ends the check with a cancellation between files and while a file is read.
Result<SignatureReport> check_package_signature(const std::filesystem::path& folder,
                                                const WrittenDigests* written = nullptr,
                                                const std::atomic<bool>* cancel = nullptr);

// "signed", "unsigned" or "broken".
std::string_view signature_status_name(SignatureStatus status);

// {"status", "signer", "trusted", "selfSigned", "validFrom", "validUntil", "timestamp", "files"};
// times as UTC texts ("2026-12-17T17:41:57Z"), absent values as null.
Json to_json(const SignatureReport& report);

// `time` as "2026-12-17T17:41:57Z".
std::string utc_time_text(std::time_t time);

}  // namespace korvale
