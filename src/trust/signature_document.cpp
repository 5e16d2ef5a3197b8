/*
 * Turns the text of a package signature into a SignatureDocument with its values decoded and its
 * signed parts canonicalised, without judging whether a digest or the RSA value matches.
 * read_signature_document parses the text, takes the first Signature, canonicalises its
 * SignedInfo, then fills one output object from the signed references, the certificates and the
 * time stamp. The file list is read only from a Manifest that SignedInfo references, so no
 * unsigned list reaches the caller. Algorithm URIs are looked up in fixed tables, and one outside
 * them ends the read. The first failing step returns its error, and the partly filled object is
 * dropped.
 */
#include "trust/signature_document.h"

#include <libxml/tree.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "common/code_pages.h"
#include "common/text.h"
#include "trust/xml_document.h"

namespace korvale::trust {
namespace {

constexpr std::string_view kDsig = "http://www.w3.org/2000/09/xmldsig#";
constexpr std::string_view kXades = "http://uri.etsi.org/01903/v1.3.2#";
constexpr std::string_view kC14n = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
constexpr std::string_view kC14nWithComments =
    "http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments";

struct Algorithm {
  std::string_view uri;
  DigestAlgorithm digest;
};

constexpr std::array kDigestMethods = {
    Algorithm{"http://www.w3.org/2000/09/xmldsig#sha1", DigestAlgorithm::kSha1},
    Algorithm{"http://www.w3.org/2001/04/xmlenc#sha256", DigestAlgorithm::kSha256},
    Algorithm{"http://www.w3.org/2001/04/xmldsig-more#sha384", DigestAlgorithm::kSha384},
    Algorithm{"http://www.w3.org/2001/04/xmlenc#sha512", DigestAlgorithm::kSha512},
};
// Each entry is an RSA method, so the digest is all that needs keeping. A URI for another key type
// finds no entry and is refused by algorithm_of.
constexpr std::array kSignatureMethods = {
    Algorithm{"http://www.w3.org/2000/09/xmldsig#rsa-sha1", DigestAlgorithm::kSha1},
    Algorithm{"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256", DigestAlgorithm::kSha256},
    Algorithm{"http://www.w3.org/2001/04/xmldsig-more#rsa-sha384", DigestAlgorithm::kSha384},
    Algorithm{"http://www.w3.org/2001/04/xmldsig-more#rsa-sha512", DigestAlgorithm::kSha512},
};

// Compares the whole URI exactly. A null `method` is allowed: xml::attribute gives nothing for it,
// the URI becomes empty, and the caller gets the "names no" message with `what` filled in.
template <size_t N>
Result<DigestAlgorithm> algorithm_of(xml::Node* method, const std::array<Algorithm, N>& known,
                                     std::string_view what) {
  const std::string uri = xml::attribute(method, "Algorithm").value_or("");
  for (const Algorithm& algorithm : known) {
    if (algorithm.uri == uri)
      return algorithm.digest;
  }
  if (uri.empty())
    return CommandError::message(fmt::format("it names no {}", what));
  return CommandError::message(
      fmt::format("its {} {} is not one this launcher can check", what, uri));
}

// A missing DigestValue reads as empty text, which decodes successfully to an empty string; the
// test for empty is what turns it into an error.
Result<std::string> digest_value(xml::Node* reference) {
  auto value = decode_base64(xml::text(xml::child(reference, kDsig, "DigestValue")));
  if (!value || value->empty())
    return CommandError::message("a reference has no readable DigestValue");
  return std::move(*value);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Decodes in a single pass, so the result of one escape never starts another: "%2541" becomes
// "%41", not "A". A malformed escape fails the whole text instead of being kept as written.
std::optional<std::string> percent_decoded(std::string_view uri) {
  std::string out;
  for (size_t i = 0; i < uri.size(); ++i) {
    if (uri[i] != '%') {
      out += uri[i];
      continue;
    }
    // Both digits must lie inside the text: in "a%4" the sign is at 1 and 1 + 2 reaches the size
    // 3, so it is refused before an index runs past the end.
    if (i + 2 >= uri.size() || hex_value(uri[i + 1]) < 0 || hex_value(uri[i + 2]) < 0)
      return std::nullopt;
    out += static_cast<char>(hex_value(uri[i + 1]) * 16 + hex_value(uri[i + 2]));
    // The loop's own increment steps over the third character of the escape.
    i += 2;
  }
  return out;
}

// A file reference's path: relative, no empty, "." or ".." pieces, no query or fragment.
std::optional<std::string> file_path(std::string_view uri) {
  // Tested before decoding, because only an unescaped "#" or "?" starts a fragment or query; a
  // file name holding "#" arrives as "%23".
  if (uri.empty() || uri.find_first_of("?#:\\") != std::string_view::npos || uri.front() == '/')
    return std::nullopt;
  auto path = percent_decoded(uri);
  // A zero byte, from "%00", would end the path early wherever it is handed on as a C string.
  if (!path || path->find('\0') != std::string::npos)
    return std::nullopt;
  // Signing tools on Windows percent-encode a name's bytes in the ANSI code page rather than in
  // UTF-8; bytes that are no UTF-8 can only have come from there.
  if (!is_valid_utf8(*path))
    path = cp1252_to_utf8(*path);
  size_t start = 0;
  // Splitting follows the decoding, so an escaped "%2E%2E" is seen as "..". The "<=" gives a
  // trailing slash its last, empty piece: for "js/" the second round starts at 3, equal to the
  // size, and the path is refused. For "js/main.js" the last piece ends at 10, start becomes 11
  // and the loop stops.
  while (start <= path->size()) {
    const size_t end = std::min(path->find('/', start), path->size());
    const std::string_view piece = std::string_view(*path).substr(start, end - start);
    if (piece.empty() || piece == "." || piece == "..")
      return std::nullopt;
    start = end + 1;
  }
  return path;
}

// The element of `signature` whose Id is `id`, or nullptr.
xml::Node* element_with_id(xml::Node* node, std::string_view id) {
  if (node == nullptr)
    return nullptr;
  for (xml::Node* at = node; at != nullptr; at = at->next) {
    if (at->type != XML_ELEMENT_NODE)
      continue;
    // An element without an Id gives nullopt, which equals no string, so it is passed over. Its
    // children are searched before its next sibling, which makes the first match in document order
    // win.
    if (xml::attribute(at, "Id") == id)
      return at;
    if (xml::Node* inside = element_with_id(at->children, id))
      return inside;
  }
  return nullptr;
}

// Only C14N 1.0 transforms, which the canonical form below already is.
Result<void> check_transforms(xml::Node* reference) {
  // A reference without Transforms passes: child gives null and children gives an empty list for
  // it.
  for (xml::Node* transform :
       xml::children(xml::child(reference, kDsig, "Transforms"), kDsig, "Transform")) {
    const std::string uri = xml::attribute(transform, "Algorithm").value_or("");
    if (uri != kC14n && uri != kC14nWithComments)
      return CommandError::message(
          fmt::format("its transform {} is not one this launcher can check", uri));
  }
  return {};
}

// The digest a reference expects, with its algorithm, once its transforms are ones we apply.
struct ReferenceDigest {
  DigestAlgorithm algorithm;
  std::string value;
};

// Serves both kinds of reference, those of SignedInfo and those of the Manifest. It gives only
// what the document claims; computing the real digest is left to whoever holds the referenced
// bytes.
Result<ReferenceDigest> reference_digest(xml::Node* reference) {
  if (auto transforms = check_transforms(reference); !transforms)
    return std::move(transforms).error();
  auto algorithm =
      algorithm_of(xml::child(reference, kDsig, "DigestMethod"), kDigestMethods, "digest method");
  if (!algorithm)
    return std::move(algorithm).error();
  auto value = digest_value(reference);
  if (!value)
    return std::move(value).error();
  return ReferenceDigest{*algorithm, std::move(*value)};
}

Result<void> read_file_references(xml::Node* manifest, size_t max_files,
                                  std::vector<FileReference>& files) {
  const auto references = xml::children(manifest, kDsig, "Reference");
  // Counted before any path or digest is decoded, so an oversized list costs little. The limit is
  // inclusive: with max_files 10, ten references pass and eleven fail.
  if (references.size() > max_files)
    return CommandError::message(fmt::format(
        "its list of files names {} files, more than the package can hold", references.size()));
  for (xml::Node* reference : references) {
    const std::string uri = xml::attribute(reference, "URI").value_or("");
    auto path = file_path(uri);
    if (!path)
      return CommandError::message(
          fmt::format("its file reference \"{}\" is no package path", uri));
    auto expected = reference_digest(reference);
    if (!expected)
      return std::move(expected).error();
    // Entries keep the Manifest's order, which decides the mismatch that gets named first. Paths
    // are not compared with each other here, so a file named twice gives two entries.
    files.push_back({std::move(*path), expected->algorithm, std::move(expected->value)});
  }
  return {};
}

// Reads the SignedInfo references, each to an element of the signature by its Id, and the file
// references of the Manifests among them.
Result<void> read_signed_references(const xml::Document& document, xml::Node* signature,
                                    xml::Node* signed_info, const DocumentLimits& limits,
                                    SignatureDocument& out) {
  const auto references = xml::children(signed_info, kDsig, "Reference");
  if (references.size() > limits.max_signed_references)
    return CommandError::message(fmt::format("its SignedInfo holds {} references, more than {}",
                                             references.size(), limits.max_signed_references));
  for (xml::Node* reference : references) {
    const std::string uri = xml::attribute(reference, "URI").value_or("");
    // Refuses the empty URI, which in xmldsig means the whole document, and a lone "#", which
    // would leave an empty Id to look for.
    if (uri.size() < 2 || uri.front() != '#')
      return CommandError::message(
          fmt::format("its signed reference \"{}\" is not to a part of the signature", uri));
    const std::string id = uri.substr(1);
    const auto same_id = [&](const SignedReference& signed_part) { return signed_part.id == id; };
    // Looked up before the canonical form is made, so repeating one Id cannot make the same part
    // be canonicalised again and again.
    if (std::any_of(out.signed_references.begin(), out.signed_references.end(), same_id))
      return CommandError::message(fmt::format("its SignedInfo references part {} twice", id));
    xml::Node* target = element_with_id(signature, id);
    if (target == nullptr)
      return CommandError::message(fmt::format("its signed reference names no part {}", id));
    auto expected = reference_digest(reference);
    if (!expected)
      return std::move(expected).error();
    // Comments stay out even when the transform is the one with comments: in xmldsig a plain "#id"
    // reference selects its element without them, before transforms apply.
    auto canonical = document.canonical(target, false);
    if (!canonical)
      return std::move(canonical).error();
    const bool is_manifest = xml::is_element(target, kDsig, "Manifest");
    const auto signs_list = [](const SignedReference& signed_part) {
      return signed_part.is_manifest;
    };
    // With one Manifest at most, `out.files` comes from a single list and max_files bounds the
    // whole of it.
    if (is_manifest &&
        std::any_of(out.signed_references.begin(), out.signed_references.end(), signs_list))
      return CommandError::message("it signs more than one list of files");
    // Expected and actual digest are stored side by side, and a difference is no error here; the
    // caller compares them. `id` stays a copy because the messages and the lambda above use it by
    // name.
    out.signed_references.push_back(
        {id, is_manifest, std::move(expected->value), digest(expected->algorithm, *canonical)});
    if (is_manifest) {
      // The files are read from the same node that was just digested, so the list the caller sees
      // is the one the stored digest covers.
      if (auto files = read_file_references(target, limits.max_files, out.files); !files)
        return files;
    }
  }
  // Asked before the Manifest test, which an empty list would fail too, so that each case keeps
  // its own message.
  if (out.signed_references.empty())
    return CommandError::message("its SignedInfo references nothing");
  if (std::none_of(out.signed_references.begin(), out.signed_references.end(),
                   [](const SignedReference& reference) { return reference.is_manifest; }))
    return CommandError::message("its list of files is not signed");
  return {};
}

// Certificates are kept in document order across the X509Data elements, and are neither parsed nor
// ranked here. Without KeyInfo the loops do not run and the read succeeds with no certificates.
Result<void> read_key_info(xml::Node* signature, SignatureDocument& out) {
  xml::Node* key_info = xml::child(signature, kDsig, "KeyInfo");
  for (xml::Node* data : xml::children(key_info, kDsig, "X509Data")) {
    for (xml::Node* certificate : xml::children(data, kDsig, "X509Certificate")) {
      auto der = decode_base64(xml::text(certificate));
      if (!der)
        return CommandError::message("one of its certificates is not base64");
      out.certificates.push_back(std::move(*der));
    }
  }
  return {};
}

Result<void> read_timestamp(xml::Node* signature, SignatureDocument& out) {
  // Searched at any depth, since XAdES nests the stamp several elements below the Signature. The
  // first one found is used; none at all is a success that leaves timestamp_token unset.
  xml::Node* stamp = xml::descendant(signature, kXades, "EncapsulatedTimeStamp");
  if (stamp == nullptr)
    return {};
  auto token = decode_base64(xml::text(stamp));
  if (!token)
    return CommandError::message("its time stamp is not base64");
  out.timestamp_token = std::move(*token);
  return {};
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  std::string compact;
  for (char c : text) {
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
      compact += c;
  }
  // Base64 comes in groups of four, padding included, so text whose padding was left off is
  // refused rather than completed.
  if (compact.size() % 4 != 0)
    return std::nullopt;
  // Four characters give three bytes: 8 characters need room for 6.
  std::string out(compact.size() / 4 * 3, '\0');
  const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(compact.data()),
                                     static_cast<int>(compact.size()));
  if (length < 0)
    return std::nullopt;
  size_t padding = 0;
  // EVP_DecodeBlock counts padding as zero bytes, which have to be cut off again. "TQ==" decodes
  // to length 3 with padding 2, leaving the one byte "M". The size test keeps the index from
  // wrapping below zero on empty text.
  while (padding < 2 && padding < compact.size() && compact[compact.size() - 1 - padding] == '=')
    ++padding;
  out.resize(static_cast<size_t>(length) - padding);
  return out;
}

Result<SignatureDocument> read_signature_document(std::string_view text,
                                                  const DocumentLimits& limits) {
  auto document = xml::Document::parse(text);
  if (!document)
    return std::move(document).error();
  // The root itself may be the Signature, or it may lie deeper in a wrapping element.
  xml::Node* signature = xml::descendant(document->root(), kDsig, "Signature");
  if (signature == nullptr)
    return CommandError::message("it holds no Signature");
  xml::Node* signed_info = xml::child(signature, kDsig, "SignedInfo");
  if (signed_info == nullptr)
    return CommandError::message("its Signature has no SignedInfo");

  SignatureDocument out;
  const std::string c14n =
      xml::attribute(xml::child(signed_info, kDsig, "CanonicalizationMethod"), "Algorithm")
          .value_or("");
  if (c14n != kC14n && c14n != kC14nWithComments)
    return CommandError::message(
        fmt::format("its canonicalisation {} is not one this launcher can check",
                    c14n.empty() ? "(none)" : c14n));
  // Here the comments do follow the named method, because the RSA value covers exactly the bytes
  // that method produces; leaving them out or in wrongly would make a good signature fail.
  auto canonical = document->canonical(signed_info, c14n == kC14nWithComments);
  if (!canonical)
    return std::move(canonical).error();
  out.signed_info = std::move(*canonical);
  auto method = algorithm_of(xml::child(signed_info, kDsig, "SignatureMethod"), kSignatureMethods,
                             "signature method");
  if (!method)
    return std::move(method).error();
  out.signature_algorithm = *method;

  xml::Node* value = xml::child(signature, kDsig, "SignatureValue");
  // A null `value` reads as empty text, so decoding it before the null test is harmless.
  auto signature_value = decode_base64(xml::text(value));
  if (value == nullptr || !signature_value || signature_value->empty())
    return CommandError::message("its SignatureValue is missing or not base64");
  out.signature_value = std::move(*signature_value);
  // The time stamp covers the whole element with its tags, not the decoded value, so both forms
  // are kept.
  auto value_element = document->canonical(value, false);
  if (!value_element)
    return std::move(value_element).error();
  out.signature_value_element = std::move(*value_element);

  if (auto references = read_signed_references(*document, signature, signed_info, limits, out);
      !references)
    return std::move(references).error();
  if (auto keys = read_key_info(signature, out); !keys)
    return std::move(keys).error();
  if (auto stamp = read_timestamp(signature, out); !stamp)
    return std::move(stamp).error();
  // The fields are copies, so nothing in `out` points into the XML tree, which is freed on return.
  return out;
}

}  // namespace korvale::trust
