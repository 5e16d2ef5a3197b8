// The install's checks of a package before it replaces anything: its signature (refused when it
// does not match, a warning when there is none) and whether a host of this computer fits it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "common/text.h"

#include "install/event_recorder.h"
#include "install/install_pipeline.h"
#include "install/zip_builder.h"
#include "support/download_server.h"
#include "support/temp_dir.h"
#include "support/wine_prefix.h"
#include "trust/signing_fixtures.h"

namespace korvale {
namespace {

namespace fs = std::filesystem;
using test::files_under;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// The files of `folder` as ZIP entries, in a stable order.
std::vector<test::ZipEntry> zip_entries(const fs::path& folder) {
  std::vector<test::ZipEntry> entries;
  for (const auto& [name, content] : files_under(folder))
    entries.push_back(test::zip_file(name, content));
  return entries;
}

constexpr const char* kNeedsPremiere = "needs Adobe Premiere Pro, which is not installed";

class PackageChecksTest : public ::testing::Test {
 protected:
  void SetUp() override { prefix_.activate(); }

  fs::path extension() const { return prefix_.user_extensions() / "com.korvale.signed"; }

  // Serves the fixture package `name`, after `tamper`, at /<name>.zxp.
  std::string serve_fixture(std::string_view name,
                            const std::function<void(const fs::path&)>& tamper = {}) {
    test::TempDir scratch;
    test::copy_fixture_package(name, scratch / "package");
    if (tamper)
      tamper(scratch / "package");
    test::write_zip(scratch / "p.zxp", zip_entries(scratch / "package"));
    const std::string path = "/" + std::string(name) + ".zxp";
    server_.put_file(path, test::read_file(scratch / "p.zxp"));
    return path;
  }

  Result<InstallOutcome> install(const std::string& path, test::EventRecorder* events = nullptr) {
    InstallRequest request{"com.korvale.signed", server_.url(path), std::nullopt,
                           InstallScope::kUser};
    return install_plugin(request, state_, events != nullptr ? *events : events_);
  }

  test::WinePrefix prefix_;
  test::DownloadServer server_;
  InstallState state_;
  test::EventRecorder events_;
};

TEST_F(PackageChecksTest, SignedPackageAnswersItsSignatureAndTheHostItLacks) {
  auto installed = install(serve_fixture("signed"));
  ASSERT_TRUE(installed.ok()) << installed.error().text();
  EXPECT_EQ(installed->version, "1.2.0");
  const Json answer = to_json(*installed);
  EXPECT_EQ(answer["bundleId"], "com.korvale.signed");
  EXPECT_EQ(answer["signature"]["status"], "signed");
  EXPECT_EQ(answer["signature"]["signer"], "CN=Korvale Test Signer, O=Korvale Tests");
  EXPECT_EQ(answer["signature"]["trusted"], false);
  EXPECT_EQ(answer["signature"]["timestamp"], nullptr);
  EXPECT_EQ(answer["warnings"], Json::array({kNeedsPremiere}))
      << "the test machine has no Premiere Pro";
  EXPECT_EQ(files_under(extension()).size(), 6u) << "the package's files and its signature";
}

TEST_F(PackageChecksTest, UnsignedPackageInstallsWithBothWarnings) {
  auto installed = install(serve_fixture("unsigned"));
  ASSERT_TRUE(installed.ok()) << installed.error().text();
  EXPECT_EQ(installed->signature.status, SignatureStatus::kUnsigned);
  EXPECT_THAT(installed->warnings,
              ElementsAre("this package is not signed: the hosts load it only with their "
                          "signature check switched off",
                          kNeedsPremiere));
  EXPECT_EQ(to_json(*installed)["signature"]["status"], "unsigned");
}

#ifndef _WIN32  // the Windows suites cannot register hosts in the machine's registry
TEST_F(PackageChecksTest, NoWarningsKeyWhenTheSignedPackageFitsAHost) {
  prefix_.write_system_reg("[Software\\\\Adobe\\\\Premiere Pro\\\\24.0] 1\n");
  auto installed = install(serve_fixture("signed"));
  ASSERT_TRUE(installed.ok()) << installed.error().text();
  const Json answer = to_json(*installed);
  EXPECT_FALSE(answer.contains("warnings")) << answer.dump();
  EXPECT_EQ(answer["signature"]["status"], "signed");
}
#endif

// A package as the signing tool makers use on Windows writes it, byte for byte: the name of
// assets/ünïcødé/blob.bin in the OEM code page (CP437, where "ø" is missing and becomes "o") with
// the UTF-8 flag clear, the UTF-8 name in an Info-ZIP Unicode Path field beside it, and in
// signatures.xml the name's ANSI (CP1252) bytes percent-encoded. The local headers come in the
// directory's order or in another, which makes the install unpack the finished file again.
TEST_F(PackageChecksTest, AWindowsSignedPackageWithAccentedNamesInstallsSigned) {
  const std::string accented =
      "assets/\xc3\xbcn\xc3\xaf"
      "c\xc3\xb8"
      "d\xc3\xa9/blob.bin";
  const std::string oem_name =
      "assets/\x81n\x8b"
      "cod\x82/blob.bin";
  test::TempDir scratch;
  test::copy_fixture_package("accented", scratch / "package");
  const std::string signature = test::read_file(scratch / "package/META-INF/signatures.xml");
  ASSERT_NE(signature.find("URI=\"assets/%fcn%efc%f8d%e9/blob.bin\""), std::string::npos);
  std::vector<test::RawZipEntry> entries;
  for (const auto& [name, content] : files_under(scratch / "package")) {
    test::RawZipEntry entry{.name = name, .content = content};
    if (name == accented) {
      entry.name = oem_name;
      entry.extra = test::unicode_path_field(oem_name, accented);
    }
    entries.push_back(std::move(entry));
  }
  ASSERT_EQ(entries.size(), 7u);
  for (const bool unpacked_while_downloading : {true, false}) {
    SCOPED_TRACE(unpacked_while_downloading ? "unpacked while downloading" : "unpacked from file");
    std::vector<size_t> directory_order;
    if (!unpacked_while_downloading)
      directory_order = {6, 5, 4, 3, 2, 1, 0};
    server_.put_file("/accented.zxp", test::raw_zip(entries, directory_order));
    auto installed = install("/accented.zxp");
    ASSERT_TRUE(installed.ok()) << installed.error().text();
    EXPECT_EQ(installed->signature.status, SignatureStatus::kSigned);
    EXPECT_EQ(test::read_file(extension() / utf8_path(accented)), "accented\n");
    EXPECT_EQ(files_under(extension()).size(), 7u) << "no file under another name";
  }
}

class TamperedInstallTest : public PackageChecksTest,
                            public ::testing::WithParamInterface<test::TamperCase> {};

TEST_P(TamperedInstallTest, IsRefusedAndLeavesTheInstalledVersion) {
  const test::TamperCase& tamper = GetParam();
  ASSERT_TRUE(install(serve_fixture("unsigned")).ok());
  test::write_file(extension() / "user-notes.txt", "kept\n");
  const auto before = files_under(extension());

  test::EventRecorder events;
  auto refused = install(serve_fixture(tamper.package, tamper.apply), &events);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), ErrorKind::kMessage);
  EXPECT_THAT(refused.error().text(), StartsWith(tamper.problem));
  if (!tamper.problem.ends_with(": ")) {
    EXPECT_EQ(refused.error().text(), tamper.problem);
  }
  EXPECT_EQ(files_under(extension()), before) << "the extensions folder is unchanged";
  EXPECT_TRUE(files_under(prefix_.roaming() / "KorvaleLauncher/staging").empty());
  EXPECT_NE(events.phases().back(), "done");
}

INSTANTIATE_TEST_SUITE_P(Cases, TamperedInstallTest, ::testing::ValuesIn(test::tamper_cases()),
                         [](const auto& tested) { return tested.param.name; });

}  // namespace
}  // namespace korvale
