#include "trust/package_signature.h"

#include <openssl/sha.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/text.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "trust/signing_fixtures.h"

namespace korvale {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

SignatureReport check_fixture(std::string_view name, const test::TempDir& temp) {
  const fs::path folder = temp / "package";
  test::copy_fixture_package(name, folder);
  auto report = check_package_signature(folder);
  EXPECT_TRUE(report.ok()) << report.error().text();
  return report.ok() ? *report : SignatureReport{};
}

// Makes the system trust nothing but, when given, the test authority (on Linux; Windows keeps its
// root store, which holds no test authority).
void trust_only(test::ScopedEnv& env, const test::TempDir& temp, bool test_authority) {
  env.set("SSL_CERT_DIR", (temp / "no-certs").string());
  env.set("SSL_CERT_FILE", test_authority ? (test::signing_fixtures() / "certs/ca.pem").string()
                                          : (temp / "no-bundle.pem").string());
}

TEST(PackageSignatureTest, SelfSignedPackageIsSignedAndNamesItsSigner) {
  test::TempDir temp;
  for (const char* name : {"signed", "sha1"}) {
    const SignatureReport report = check_fixture(name, temp);
    EXPECT_EQ(report.status, SignatureStatus::kSigned) << name << ": " << report.problem;
    EXPECT_EQ(report.signer, "CN=Korvale Test Signer, O=Korvale Tests") << name;
    EXPECT_TRUE(report.self_signed);
    EXPECT_FALSE(report.trusted) << "a self-signed certificate is no system's root";
    EXPECT_EQ(report.file_count, 5u) << "every file but the signature itself";
    EXPECT_FALSE(report.timestamp);
    EXPECT_THAT(report.warnings, IsEmpty());
    const Json json = to_json(report);
    EXPECT_EQ(json["status"], "signed");
    EXPECT_EQ(json["timestamp"], nullptr);
    EXPECT_THAT(json["validUntil"].get<std::string>(), StartsWith("20"));
    fs::remove_all(temp / "package");
  }
}

TEST(PackageSignatureTest, ChainIsTrustedOnlyWhenItsAuthorityIsTrusted) {
  test::TempDir temp;
  test::ScopedEnv env;
  trust_only(env, temp, false);
  SignatureReport report = check_fixture("chain", temp);
  EXPECT_EQ(report.status, SignatureStatus::kSigned) << report.problem;
  EXPECT_EQ(report.signer, "CN=Korvale Issued Signer, O=Korvale Tests");
  EXPECT_FALSE(report.self_signed);
  EXPECT_FALSE(report.trusted);

#ifndef _WIN32  // Windows trusts its root store, which the suites leave as the machine has it
  env.set("SSL_CERT_FILE", (test::signing_fixtures() / "certs/ca.pem").string());
  report = *check_package_signature(temp / "package");
  EXPECT_TRUE(report.trusted) << "the test authority is now a trusted root";
#endif
}

TEST(PackageSignatureTest, AWebServersCertificateIsNoTrustedCodeSigner) {
  test::TempDir temp;
  test::ScopedEnv env;
  trust_only(env, temp, true);
  const SignatureReport report = check_fixture("server", temp);
  EXPECT_EQ(report.status, SignatureStatus::kSigned) << report.problem;
  EXPECT_FALSE(report.trusted) << "its authority is trusted, but not to sign code with it";
  EXPECT_THAT(report.warnings, ElementsAre("the signer's certificate is not made for signing "
                                           "code: the hosts may refuse it"));
}

// A signature file the hosts would read must not be taken for none: on Windows they find it in
// any letter case, so a package with changed contents is broken there, not unsigned.
TEST(PackageSignatureTest, TheSignatureFileIsFoundAsTheHostsFindIt) {
  test::TempDir temp;
  const fs::path folder = temp / "package";
  test::copy_fixture_package("signed", folder);
  fs::rename(folder / "META-INF/signatures.xml", folder / "META-INF/Signatures.xml");
  test::write_file(folder / "js/main.js", "changed();\n");
  auto report = check_package_signature(folder);
  ASSERT_TRUE(report.ok()) << report.error().text();
#ifdef _WIN32
  EXPECT_EQ(report->status, SignatureStatus::kBroken);
  EXPECT_EQ(report->problem,
            "the package's signature does not match its contents: js/main.js was changed");
#else
  EXPECT_EQ(report->status, SignatureStatus::kUnsigned) << "another file, as the file system sees";
#endif
}

// What the signature file may ask of the check is bounded before anything is digested: a list of
// files as long as the package's and a few more, each part signed once, one list, a handful of
// signed parts, attributes by the hundred at most. Each refusal says which bound was passed.
TEST(PackageSignatureTest, ASignatureFileThatAsksTooMuchIsRefusedWithItsReason) {
  struct Case {
    const char* what;
    std::function<std::string(std::string)> edit;
    const char* problem;
  };
  const auto repeat = [](std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
      out += piece;
    return out;
  };
  const auto before = [](std::string text, std::string_view marker, const std::string& insert) {
    text.insert(text.find(marker), insert);
    return text;
  };
  const std::string signed_ref =
      "<Reference URI=\"#PackageContents\"><DigestMethod "
      "Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><DigestValue>AAAA</DigestValue>"
      "</Reference>";
  const std::string file_ref =
      "<Reference URI=\"js/x.js\"><DigestMethod "
      "Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><DigestValue>AAAA</DigestValue>"
      "</Reference>";
  const Case cases[] = {
      {"a list of files longer than the package",
       [&](std::string text) { return before(text, "</Manifest>", repeat(file_ref, 14)); },
       "its list of files names 19 files, more than the package can hold"},
      {"the list referenced twice",
       [&](std::string text) { return before(text, "</SignedInfo>", signed_ref); },
       "its SignedInfo references part PackageContents twice"},
      {"a second list",
       [&](std::string text) {
         text = before(text, "</SignedInfo>", before(signed_ref, "\">", "2"));
         return before(text, "</Object>", "<Manifest Id=\"PackageContents2\"></Manifest>");
       },
       "it signs more than one list of files"},
      {"a thousand signed parts",
       [&](std::string text) { return before(text, "</SignedInfo>", repeat(signed_ref, 1000)); },
       "its SignedInfo holds 1001 references, more than 16"},
      {"thousands of attributes on one element",
       [&](std::string text) {
         std::string attributes;
         for (int i = 0; i < 5000; ++i)
           attributes += " a" + std::to_string(i) + "=\"x\"";
         return before(text, " Id=\"PackageContents\"", attributes);
       },
       "an element of it holds more than 256 attributes"},
  };
  for (const Case& tested : cases) {
    SCOPED_TRACE(tested.what);
    test::TempDir temp;
    const fs::path folder = temp / "package";
    test::copy_fixture_package("signed", folder);
    const fs::path file = folder / "META-INF/signatures.xml";
    test::write_file(file, tested.edit(test::read_file(file)));
    auto report = check_package_signature(folder);
    ASSERT_TRUE(report.ok()) << report.error().text();
    EXPECT_EQ(report->status, SignatureStatus::kBroken);
    EXPECT_EQ(report->problem,
              std::string("the package's signature cannot be read: ") + tested.problem);
  }
}

TEST(PackageSignatureTest, ACancelStopsTheCheck) {
  test::TempDir temp;
  test::copy_fixture_package("signed", temp / "package");
  std::atomic<bool> cancel{true};
  auto report = check_package_signature(temp / "package", nullptr, &cancel);
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error().kind(), ErrorKind::kCancelled);
}

TEST(PackageSignatureTest, UnsignedPackageInstallsWithAWarning) {
  test::TempDir temp;
  const SignatureReport report = check_fixture("unsigned", temp);
  EXPECT_EQ(report.status, SignatureStatus::kUnsigned);
  EXPECT_THAT(report.warnings,
              ElementsAre("this package is not signed: the hosts load it only with their "
                          "signature check switched off"));
  EXPECT_EQ(to_json(report)["signer"], nullptr);
}

TEST(PackageSignatureTest, ExpiredCertificateWithoutTimeStampIsAWarningNotARefusal) {
  test::TempDir temp;
  const SignatureReport report = check_fixture("expired", temp);
  EXPECT_EQ(report.status, SignatureStatus::kSigned) << report.problem;
  EXPECT_THAT(report.warnings,
              ElementsAre("the signer's certificate expired on 2021-01-01 and the package has no "
                          "time stamp: the hosts may refuse it"));
}

TEST(PackageSignatureTest, TimeStampCountsOnlyFromATrustedAuthorityAndMustCoverTheSignature) {
  test::TempDir temp;
  test::ScopedEnv env;
#ifndef _WIN32
  trust_only(env, temp, true);
  const SignatureReport report = check_fixture("stamped", temp);
  ASSERT_EQ(report.status, SignatureStatus::kSigned) << report.problem;
  ASSERT_TRUE(report.timestamp);
  EXPECT_GE(*report.timestamp, *report.valid_from) << "stamped after the certificate was made";
  EXPECT_EQ(to_json(report)["timestamp"], utc_time_text(*report.timestamp));
  EXPECT_THAT(report.warnings, IsEmpty());
  fs::remove_all(temp / "package");
#endif

  // From an authority nobody here trusts, a stamp is what anyone could make for themselves: it
  // places the signature at no time, and says so.
  trust_only(env, temp, false);
  const SignatureReport unconfirmed = check_fixture("stamped", temp);
  ASSERT_EQ(unconfirmed.status, SignatureStatus::kSigned) << unconfirmed.problem;
  EXPECT_FALSE(unconfirmed.timestamp);
  EXPECT_THAT(unconfirmed.warnings,
              ElementsAre("the package's time stamp is not from an authority this system "
                          "trusts, so it does not count"));

  // The same time stamp moved onto another signature vouches for nothing there.
  const std::string stamped = test::read_file(temp / "package/META-INF/signatures.xml");
  const size_t object = stamped.find("<Object><xades:");
  const std::string stamp = stamped.substr(object, stamped.find("</Signature>") - object);
  fs::remove_all(temp / "package");
  test::copy_fixture_package("sha1", temp / "package");
  const fs::path signature = temp / "package/META-INF/signatures.xml";
  std::string text = test::read_file(signature);
  text.insert(text.find("</Signature>"), stamp);
  test::write_file(signature, text);
  const auto moved = check_package_signature(temp / "package");
  ASSERT_TRUE(moved.ok());
  EXPECT_EQ(moved->status, SignatureStatus::kBroken);
  EXPECT_THAT(moved->problem, HasSubstr("its time stamp is for another signature"));
}

class TamperTest : public ::testing::TestWithParam<test::TamperCase> {};

TEST_P(TamperTest, NamesWhatDoesNotMatch) {
  const test::TamperCase& tamper = GetParam();
  test::TempDir temp;
  const fs::path folder = temp / "package";
  test::copy_fixture_package(tamper.package, folder);
  tamper.apply(folder);
  auto report = check_package_signature(folder);
  ASSERT_TRUE(report.ok()) << report.error().text();
  EXPECT_EQ(report->status, SignatureStatus::kBroken);
  EXPECT_THAT(report->problem, StartsWith(tamper.problem));
  if (!tamper.problem.ends_with(": ")) {
    EXPECT_EQ(report->problem, tamper.problem);
  }
  EXPECT_EQ(to_json(*report)["status"], "broken");
}

// The SHA-256 of every file below `folder`, as an unpack that wrote them would give them.
WrittenDigests digests_of(const fs::path& folder) {
  WrittenDigests digests;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file())
      continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    digests[generic_path_text(entry.path().lexically_relative(folder))] =
        std::string(reinterpret_cast<const char*>(digest), sizeof digest);
  }
  return digests;
}

// The digests an unpack took as it wrote the files stand in for reading them back, but only when
// they name exactly the files in the folder: a name the file system folded into another (by case,
// by a trailing dot) would leave a file on disk that no digest describes.
TEST(PackageSignatureTest, DigestsTakenWhileUnpackingStandInOnlyForExactlyTheFilesThere) {
  test::TempDir temp;
  const fs::path folder = temp / "package";
  test::copy_fixture_package("signed", folder);
  WrittenDigests written = digests_of(folder);
  // Changed after the digests were taken: only reading the file back can see it.
  std::ofstream(folder / "js/main.js", std::ios::app) << "// changed on disk";

  auto trusted = check_package_signature(folder, &written);
  ASSERT_TRUE(trusted.ok()) << trusted.error().text();
  EXPECT_EQ(trusted->status, SignatureStatus::kSigned);

  written["JS/main.js"] = written["js/main.js"];
  auto read_back = check_package_signature(folder, &written);
  ASSERT_TRUE(read_back.ok()) << read_back.error().text();
  EXPECT_EQ(read_back->status, SignatureStatus::kBroken);
  EXPECT_EQ(read_back->problem,
            "the package's signature does not match its contents: js/main.js was changed");
}

INSTANTIATE_TEST_SUITE_P(Cases, TamperTest, ::testing::ValuesIn(test::tamper_cases()),
                         [](const auto& tested) { return tested.param.name; });

}  // namespace
}  // namespace korvale
