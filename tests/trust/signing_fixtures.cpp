/*
 * Copies ready-made packages out of the folder an environment variable names, and supplies the
 * table of cases that must fail the signature check. A case pairs a fixture's name with an edit to
 * run on its unpacked copy and the problem text expected afterwards. The edits write below the
 * folder they are given and only read from the fixtures.
 */
#include "trust/signing_fixtures.h"

#include <cstdlib>
#include <stdexcept>

#include "support/temp_dir.h"

namespace korvale::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMismatch = "the package's signature does not match its contents: ";

// Replaces the first match only. A missing `from` throws, so a case cannot go on with a package it
// failed to change.
void replace_once(const fs::path& file, std::string_view from, std::string_view to) {
  std::string text = read_file(file);
  const size_t at = text.find(from);
  if (at == std::string::npos)
    throw std::runtime_error("no " + std::string(from) + " in " + file.string());
  text.replace(at, from.size(), to);
  write_file(file, text);
}

// The base64 body of a PEM certificate, as KeyInfo carries it.
std::string pem_body(const fs::path& pem) {
  std::string text = read_file(pem);
  const std::string begin = "-----BEGIN CERTIFICATE-----";
  // Trims the newlines at both ends and keeps those inside: a body of "AB\nCD\n" before the footer
  // gives "AB\nCD". The signature file must break its lines the same way for replace_once() to
  // find the body.
  const size_t start = text.find_first_not_of('\n', text.find(begin) + begin.size());
  const size_t end = text.find_last_not_of('\n', text.find("-----END") - 1) + 1;
  return text.substr(start, end - start);
}

}  // namespace

fs::path signing_fixtures() {
  const char* folder = std::getenv("KORVALE_SIGNING_FIXTURES");
  if (folder == nullptr)
    throw std::runtime_error("KORVALE_SIGNING_FIXTURES is not set");
  return fs::path(folder);
}

void copy_fixture_package(std::string_view name, const fs::path& folder) {
  fs::create_directories(folder);
  // Without an overwrite option a file already in `folder` makes this throw, so clear the folder
  // before copying a second package there.
  fs::copy(signing_fixtures() / "packages" / name, folder, fs::copy_options::recursive);
}

std::vector<TamperCase> tamper_cases() {
  const std::string mismatch(kMismatch);
  return {
      {"OneByteChanged", "signed",
       [](const fs::path& folder) { replace_once(folder / "js/main.js", "signed", "signec"); },
       mismatch + "js/main.js was changed"},
      {"FileAdded", "signed",
       [](const fs::path& folder) { write_file(folder / "js/extra.js", "alert(1);\n"); },
       mismatch + "js/extra.js was added"},
      {"FileRemoved", "signed",
       [](const fs::path& folder) { fs::remove(folder / "css/style.css"); },
       mismatch + "css/style.css is missing"},
      {"SpacedFileChanged", "signed",
       [](const fs::path& folder) { write_file(folder / "img/icon 1.svg", "<svg/>\n"); },
       mismatch + "img/icon 1.svg was changed"},
      {"ManifestDigestEdited", "signed",
       [](const fs::path& folder) {
         // The listed digest of js/main.js, made to match a changed file.
         std::string text = read_file(folder / "META-INF/signatures.xml");
         // 13 is the length of "<DigestValue>", so `at` is the digest's first character. Swapping
         // A for B, and anything else for A, makes sure it differs.
         const size_t at = text.find("<DigestValue>", text.find("URI=\"js/main.js\"")) + 13;
         text[at] = text[at] == 'A' ? 'B' : 'A';
         write_file(folder / "META-INF/signatures.xml", text);
       },
       mismatch + "the list of signed files was changed"},
      {"SignedInfoEdited", "signed",
       [](const fs::path& folder) {
         // The added attribute alters the signed bytes but leaves the digest in the reference as
         // it was.
         replace_once(folder / "META-INF/signatures.xml", "<Reference URI=\"#PackageContents\">",
                      "<Reference URI=\"#PackageContents\" Type=\"changed\">");
       },
       mismatch + "the signature was not made with its certificate's key"},
      {"CertificateSwapped", "signed",
       [](const fs::path& folder) {
         const fs::path certs = signing_fixtures() / "certs";
         replace_once(folder / "META-INF/signatures.xml", pem_body(certs / "self.pem"),
                      pem_body(certs / "other.pem"));
       },
       mismatch + "the signature was not made with its certificate's key"},
      {"ReferenceToMissingFile", "ghost", [](const fs::path&) {},
       mismatch + "js/ghost.js is missing"},
      {"SignatureNotXml", "signed",
       [](const fs::path& folder) {
         // The expected text ends in ": ", which makes TamperTest compare only the beginning and
         // leave the parser's wording open.
         write_file(folder / "META-INF/signatures.xml", "<signatures><Signature>");
       },
       "the package's signature cannot be read: "},
  };
}

}  // namespace korvale::test
