// A package taken from a file of this machine: the bundle id it declares, and its install along
// the same path as a download.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "common/text.h"
#include "install/event_recorder.h"
#include "install/install_pipeline.h"
#include "install/package_file.h"
#include "install/zip_builder.h"
#include "support/temp_dir.h"
#include "support/wine_prefix.h"

namespace korvale {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::zip_file;

#ifdef _WIN32
// A constant rather than a conditional block in each test, so the expected texts for both
// platforms compile everywhere and a case picks its own with ?:.
constexpr bool kOnWindows = true;
#else
constexpr bool kOnWindows = false;
#endif

// The text of a C library failure: on Linux errno is the system's code and is named.
std::string errno_text(std::string_view message, int code) {
  // On Windows `code` is dropped: code 21 with "Is a directory" gives "io: Is a directory" there
  // and "io: Is a directory (os error 21)" elsewhere.
  return kOnWindows ? fmt::format("io: {}", message)
                    : fmt::format("io: {} (os error {})", message, code);
}

// Both values go into the XML unescaped, so they must hold no quote, ampersand or angle bracket.
// An empty `bundle_id` still writes the attribute, as ExtensionBundleId="", which is a different
// input from a manifest without it.
std::string manifest_declaring(std::string_view bundle_id, std::string_view version = "1.0") {
  return "<ExtensionManifest ExtensionBundleId=\"" + std::string(bundle_id) +
         "\" ExtensionBundleVersion=\"" + std::string(version) + "\"/>";
}

// The reader has to settle on the manifest that would lie at CSXS/manifest.xml after an unpack, so
// the cases vary how entry names normalise: "./x/../CSXS/manifest.xml" counts, while
// "other/CSXS/manifest.xml" does not.
TEST(PackageBundleId, IsTheOneOfTheManifestTheUnpackLeaves) {
  struct Case {
    const char* what;
    std::vector<test::ZipEntry> entries;
    std::string expected;  // the id, or the error text
  };
  const Case cases[] = {
      {"plain", {zip_file("CSXS/manifest.xml", manifest_declaring("com.k.a"))}, "com.k.a"},
      {"Windows separators",
       {zip_file("CSXS\\manifest.xml", manifest_declaring("com.k.b"))},
       "com.k.b"},
      {"dots in the name",
       {zip_file("./x/../CSXS/manifest.xml", manifest_declaring("com.k.c"))},
       "com.k.c"},
      {"the later of two entries, which the unpack leaves",
       {zip_file("CSXS/manifest.xml", manifest_declaring("com.k.first")),
        zip_file("./CSXS/manifest.xml", manifest_declaring("com.k.second"))},
       "com.k.second"},
      {"another letter case: the same file on Windows, another one elsewhere",
       {zip_file("csxs/MANIFEST.xml", manifest_declaring("com.k.case"))},
       kOnWindows ? "com.k.case" : "the package holds no CSXS/manifest.xml"},
      {"a name outside the folder is skipped as the unpack skips it",
       {zip_file("../CSXS/manifest.xml", manifest_declaring("com.k.out"))},
       "the package holds no CSXS/manifest.xml"},
      {"a manifest elsewhere",
       {zip_file("other/CSXS/manifest.xml", manifest_declaring("com.k.deep"))},
       "the package holds no CSXS/manifest.xml"},
      {"no id",
       {zip_file("CSXS/manifest.xml", "<ExtensionManifest/>")},
       "the package's CSXS/manifest.xml names no ExtensionBundleId"},
      {"an empty id",
       {zip_file("CSXS/manifest.xml", manifest_declaring(""))},
       "the package's CSXS/manifest.xml names no ExtensionBundleId"},
      {"an encrypted manifest",
       {test::zip_encrypted_file("CSXS/manifest.xml", "x")},
       "zip: encrypted entry CSXS/manifest.xml is not supported"},
  };
  test::TempDir folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path package = folder / "p.zxp";
    // The cases share one path, so the archive of the case before is removed first and each case
    // sees its own entries only. Removing an absent file is no error, which covers the first
    // round.
    fs::remove(package);
    test::write_zip(package, c.entries);
    auto bundle_id = read_package_bundle_id(package);
    // An id and an error text share the one `expected` string. They cannot be confused, because
    // the ids used here start with "com.k." and the error texts do not.
    EXPECT_EQ(bundle_id ? *bundle_id : bundle_id.error().text(), c.expected);
  }
  test::write_file(folder / "not-a-zip.zxp", "hello");
  // The prefix tells the two failures apart: a file that opens but is no archive reports "zip: ",
  // one that cannot be opened reports "io: ".
  EXPECT_TRUE(read_package_bundle_id(folder / "not-a-zip.zxp").error().text().starts_with("zip: "));
  EXPECT_EQ(read_package_bundle_id(folder / "absent.zxp").error().text(),
            errno_text("No such file or directory", 2));
}

// The state and the event recorder outlive a single install, so successive installs in one test
// share them. Events of earlier installs may therefore be present, and a callback set on the
// recorder stays in force for later ones.
class PackageFileInstall : public testing::Test {
 protected:
  void SetUp() override { prefix_.activate(); }

  // A package of com.k.a at `version`, with `size` more bytes of its own.
  fs::path package(std::string_view version, size_t size = 1000) {
    // The version is part of the name, so a-1.0.zxp and a-2.0.zxp can lie side by side in one
    // test.
    const fs::path file = folder_ / ("a-" + std::string(version) + ".zxp");
    // data.bin is stored, not deflated: a run of one letter would shrink to almost nothing, and
    // the tests need an archive of at least `size` bytes to get progress events out of it.
    test::write_zip(file,
                    {zip_file("CSXS/manifest.xml", manifest_declaring("com.k.a", version)),
                     zip_file("data.bin", std::string(size, 'x'), test::ZipEntry::Method::kStore)});
    return file;
  }

  // The URL stays empty and `zxp_file` names the source instead. The requested id is the one
  // package() writes into its manifests, so a failure here does not come from differing ids.
  Result<InstallOutcome> install(const fs::path& file, std::optional<std::string> digest = {}) {
    InstallRequest request{"com.k.a", "", std::move(digest), InstallScope::kUser};
    request.zxp_file = file;
    return install_plugin(request, state_, events_);
  }

  fs::path extension() const { return prefix_.user_extensions() / "com.k.a"; }
  // The name holds the bundle id but no version, so the 1.0 and 2.0 packages of com.k.a share this
  // path.
  fs::path own_package() const {
    return prefix_.roaming() / "KorvaleLauncher" / "downloads" / "com.k.a.zxp";
  }

  test::WinePrefix prefix_;
  test::TempDir folder_;
  InstallState state_;
  test::EventRecorder events_;
};

TEST_F(PackageFileInstall, TakesTheDownloadsPathWithoutANetwork) {
  const fs::path file = package("1.0", 1500 * 1024);
  auto installed = install(file);
  ASSERT_TRUE(installed.ok()) << installed.error().text();
  EXPECT_EQ(*installed, (InstalledPlugin{"com.k.a", "1.0", path_text(extension())}));
  EXPECT_EQ(read_file(own_package()), read_file(file)) << "kept as a download is";
  EXPECT_EQ(fs::file_size(extension() / "data.bin"), 1500u * 1024);

  const std::vector<Json> seen = events_.payloads();
  // This has to be an ASSERT: the indexes below need the events to exist, and with fewer than two
  // of them size() - 2 would wrap round to a huge index.
  ASSERT_GE(seen.size(), 5u);
  EXPECT_EQ(seen[1]["phase"], "downloading");
  EXPECT_EQ(seen[1]["bytesTotal"], fs::file_size(file)) << "the file's size is the total";
  EXPECT_EQ(seen[seen.size() - 2]["phase"], "installing");
  EXPECT_EQ(seen.back()["phase"], "done");
}

TEST_F(PackageFileInstall, ChecksTheDigestAndCancelsLikeADownload) {
  // Version 1.0 goes in first, so that each failed install below has an installed version it must
  // leave alone.
  ASSERT_TRUE(install(package("1.0")).ok());
  const fs::path next = package("2.0", 3 * 1024 * 1024);

  // Sixty-four hex digits have the form of a SHA-256 digest, so the refusal is about the value and
  // not about its length.
  auto mismatch = install(next, std::string(64, 'e'));
  ASSERT_FALSE(mismatch.ok());
  EXPECT_NE(mismatch.error().text().find("does not match the expected"), std::string::npos);
  EXPECT_EQ(read_bundle_version(extension()), "1.0");

  // Set only now, so the mismatch above ran without a cancel. Waiting for bytesDone above 0 puts
  // the cancel in the middle of the copying, not at the event that opens the phase. No digest is
  // passed next, which leaves the cancel as the one cause of failure.
  events_.on_event = [this](const Json& payload) {
    if (payload["phase"] == "downloading" && payload["bytesDone"] > 0)
      state_.cancel("com.k.a");
  };
  auto cancelled = install(next);
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error().text(), "cancelled");
  EXPECT_EQ(read_bundle_version(extension()), "1.0");
  // The copy that belonged to version 1.0 is not there either, since both versions use the same
  // path.
  EXPECT_FALSE(fs::exists(own_package()));
  EXPECT_TRUE(fs::exists(next)) << "the given file is only read";
}

TEST_F(PackageFileInstall, RefusesWhatCannotBeReadAsAPackageFile) {
  ASSERT_TRUE(install(package("1.0")).ok());
  // Source and destination would be the same file here, so the install must refuse before it
  // writes to its own copy.
  auto own = install(own_package());
  ASSERT_FALSE(own.ok());
  EXPECT_EQ(own.error().text(), path_text(own_package()) +
                                    " is the launcher's own copy of the package; install from "
                                    "another copy");
  EXPECT_TRUE(fs::exists(own_package())) << "left as it was";

  EXPECT_EQ(install(folder_.path()).error().text(), errno_text("Is a directory", 21));
  EXPECT_EQ(install(folder_ / "absent.zxp").error().text(),
            errno_text("No such file or directory", 2));
  // Checked once at the end, for the refused own copy, the folder and the absent file together.
  EXPECT_EQ(read_bundle_version(extension()), "1.0");
}

}  // namespace
}  // namespace korvale
