// What a package's signatures.xml says, read and canonicalised, ready to be checked: the bytes the
// RSA signature covers, the signed references to elements of the document with the digests they
// name and have, and the Manifest's file references.
// Thread-safety: stateless.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "trust/certificate.h"

namespace korvale::trust {

// A reference to an element of the signature document, from SignedInfo.
struct SignedReference {
  std::string id;  // the element's Id
  bool is_manifest = false;
  std::string expected;  // the digest DigestValue names, raw
  std::string actual;    // the digest of the element's canonical form, raw
};

// One file of the package as the Manifest names it.
struct FileReference {
  std::string path;  // relative, "/" between folders, percent escapes decoded
  DigestAlgorithm algorithm = DigestAlgorithm::kSha256;
  std::string expected;  // raw
};

struct SignatureDocument {
  std::string signed_info;  // the canonical SignedInfo
  DigestAlgorithm signature_algorithm = DigestAlgorithm::kSha256;
  std::string signature_value;            // raw
  std::vector<std::string> certificates;  // DER
  std::vector<SignedReference> signed_references;
  std::vector<FileReference> files;            // from the signed Manifests, in document order
  std::optional<std::string> timestamp_token;  // DER of an RFC 3161 TimeStampToken
  std::string signature_value_element;  // the canonical SignatureValue, which a time stamp covers
};

// How much a signature document may ask of its reader: each part it signs is canonicalised and
// digested once, and a package's own signature signs one list of files and a few parts besides.
struct DocumentLimits {
  // The file references the list may hold: the package's files, and a few it may name beyond
  // (which the check then reports missing).
  size_t max_files = 0;
  size_t max_signed_references = 16;
};

// Reads `text`. Fails with a plain message saying why it cannot be read as a package signature
// (not XML, no Signature, an algorithm or transform this reader does not know, a reference that
// names no element or one already referenced, a Manifest that SignedInfo does not reference,
// more than one, a bad file reference, more references than `limits` allow).
Result<SignatureDocument> read_signature_document(std::string_view text,
                                                  const DocumentLimits& limits);

// `text` decoded from base64, whitespace ignored; nothing when it is not base64.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace korvale::trust
