// The catalogue built from real ZIP packages in a temporary folder, as `korvale catalogue build`
// and the release write it.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "install/cep_manifest.h"
#include "install/sha256.h"
#include "install/zip_builder.h"
#include "manifest/catalogue_build.h"
#include "support/temp_dir.h"

namespace korvale {
namespace {

namespace fs = std::filesystem;

// `hosts` is raw XML placed inside the host list, so a test chooses its own quotes, spacing and
// comments. An empty `name` drops the attribute altogether, while an empty `version` still writes
// an empty one.
std::string cep_manifest(std::string_view id, std::string_view version, std::string_view hosts,
                         std::string_view name = "Motion Kit") {
  const std::string name_attribute =
      name.empty() ? std::string() : fmt::format(" ExtensionBundleName=\"{}\"", name);
  return fmt::format(
      "<?xml version=\"1.0\"?>\n<ExtensionManifest Version=\"7.0\" ExtensionBundleId=\"{}\" "
      "ExtensionBundleVersion=\"{}\"{}>\n<ExecutionEnvironment><HostList>{}</HostList>"
      "</ExecutionEnvironment>\n</ExtensionManifest>\n",
      id, version, name_attribute, hosts);
}

// Fields not set here keep their defaults and still count when whole entries are compared, so a
// test must set each further one it expects.
RemotePlugin entry(std::string id, std::string name, HostApp host, std::string version,
                   std::string zxp_url) {
  RemotePlugin plugin;
  plugin.id = std::move(id);
  plugin.name = std::move(name);
  plugin.host_app = host;
  plugin.latest_version = std::move(version);
  plugin.zxp_url = std::move(zxp_url);
  return plugin;
}

// Hashes the package as it lies on disk, so call it after the file has been written.
std::string sha256_of(const fs::path& file) {
  Sha256 sha256;
  sha256.update(test::read_file(file));
  return sha256.hex_digest();
}

// GoogleTest makes a new fixture object for each test, so every test has its own package folder.
class CatalogueBuildTest : public ::testing::Test {
 protected:
  // The second entry holds the file name, so packages with equal manifests still differ in
  // content.
  fs::path package(std::string_view file, const std::string& manifest) {
    const fs::path path = packages_ / file;
    test::write_zip(path, {test::zip_file("CSXS/manifest.xml", manifest),
                           test::zip_file("index.html", std::string(file))});
    return path;
  }

  // Without `previous` this is a first build. The base address ends in "/", and the addresses
  // expected in the tests have the file name joined straight onto it.
  Result<CatalogueBuild> build(std::optional<Manifest> previous = std::nullopt) {
    return build_catalogue({.packages = packages_.path(),
                            .base_url = "https://downloads.example/updater/",
                            .previous = std::move(previous)});
  }

  test::TempDir packages_;
};

TEST_F(CatalogueBuildTest, TakesEachEntryFromItsPackage) {
  // The commented-out host comes first, so a reader that ignored comments' bounds would choose
  // Premiere and version 9. The first real host decides: After Effects, with 22.0 as the lower end
  // of its range. The last host has single quotes.
  const fs::path motion =
      package("Motion Kit 1.2.zxp", cep_manifest("com.korvale.motionkit", "1.2.0",
                                                 R"(<!-- <Host Name="PPRO" Version="9"/> -->
                                            <Host Name="AEFT" Version="[22.0,99.9]"/>
                                            <Host Name='PPRO' Version='23.0'/>)"));
  // This host gives no version, so the expected entry leaves the minimum host version unset.
  const fs::path layer = package(
      "layerbatch.zxp",
      cep_manifest("com.korvale.layerbatch", "0.9.4", R"(<Host Name="PHXS"/>)", "Layer Batch"));
  // Must be passed over without an error, since it is not a .zxp file.
  test::write_file(packages_ / "notes.txt", "not a package");

  auto built = build();
  ASSERT_TRUE(built.ok()) << built.error().text();
  RemotePlugin motion_entry =
      entry("com.korvale.motionkit", "Motion Kit", HostApp::kAfterEffects, "1.2.0",
            "https://downloads.example/updater/Motion%20Kit%201.2.zxp");
  motion_entry.min_host_version = "22.0";
  motion_entry.sha256 = sha256_of(motion);
  RemotePlugin layer_entry = entry("com.korvale.layerbatch", "Layer Batch", HostApp::kPhotoshop,
                                   "0.9.4", "https://downloads.example/updater/layerbatch.zxp");
  layer_entry.sha256 = sha256_of(layer);
  // A first build has schema version 1. "Motion Kit" comes before "layerbatch" as in byte order,
  // where capital M precedes small l; an order that ignored case would swap them.
  EXPECT_EQ(built->manifest, (Manifest{1, {motion_entry, layer_entry}}));
  EXPECT_EQ(built->packages, (std::vector<fs::path>{motion, layer}));

  // Writing the catalogue and reading it back must give an equal one, which catches a field that
  // either side loses.
  auto document = catalogue_document(built->manifest);
  ASSERT_TRUE(document.ok()) << document.error().text();
  EXPECT_EQ(read_manifest(*document).value(), built->manifest);
}

TEST_F(CatalogueBuildTest, KeepsTheMakersTextsAndEntriesOfThePreviousCatalogue) {
  package("motion.zxp",
          cep_manifest("com.korvale.motionkit", "1.10.0",
                       R"(<Host Name="PPRO" Version="23"/><Host Name="AEFT" Version="22"/>)", ""));
  package("new.zxp", cep_manifest("com.korvale.new", "1.0.0", R"(<Host Name="PPRO"/>)", "New"));
  // No package has this id, so the entry must come through whole, old address included.
  const RemotePlugin kept = entry("com.korvale.retired", "Retired", HostApp::kPremiere, "2.0.0",
                                  "https://old/retired.zxp");
  // The step from 1.9.2 to 1.10.0 is an update only when parts compare as numbers; compared as
  // text, 1.10.0 would look older and be refused.
  RemotePlugin previous_motion = entry("com.korvale.motionkit", "Motion Kit",
                                       HostApp::kAfterEffects, "1.9.2", "https://old/motion.zxp");
  previous_motion.icon = "https://downloads.example/icons/motion.png";
  previous_motion.description =
      LocalizedDescription(std::map<std::string, std::string>{{"en", "Motion"}});
  previous_motion.changelog_url = "https://downloads.example/motion.html";

  // The schema version 3 and the order of these two entries are both expected again in the result.
  auto built = build(Manifest{3, {kept, previous_motion}});
  ASSERT_TRUE(built.ok()) << built.error().text();
  // Has to stop the test on a mismatch, because the lines below index into the list.
  ASSERT_EQ(built->manifest.plugins.size(), 3u);
  EXPECT_EQ(built->manifest.schema_version, 3u);
  EXPECT_EQ(built->manifest.plugins[0], kept);
  const RemotePlugin& motion = built->manifest.plugins[1];
  EXPECT_EQ(motion.name, "Motion Kit");  // the package names none
  EXPECT_EQ(motion.icon, previous_motion.icon);
  EXPECT_EQ(motion.description, previous_motion.description);
  EXPECT_EQ(motion.changelog_url, previous_motion.changelog_url);
  EXPECT_EQ(motion.host_app, HostApp::kAfterEffects);  // listed second, kept as before
  // Taken from the After Effects host that was kept, not from the 23 of the host listed first.
  EXPECT_EQ(motion.min_host_version, "22");
  EXPECT_EQ(motion.latest_version, "1.10.0");
  // Version and address come from the new package, unlike the texts above.
  EXPECT_EQ(motion.zxp_url, "https://downloads.example/updater/motion.zxp");
  // A new id goes after the entries carried over.
  EXPECT_EQ(built->manifest.plugins[2].id, "com.korvale.new");
  // An entry without a package is reported as a note, and the build still succeeds.
  EXPECT_EQ(built->notes,
            (std::vector<std::string>{
                "com.korvale.retired 2.0.0 kept from the catalogue: no package holds it"}));
}

TEST_F(CatalogueBuildTest, RefusesWhatWouldBreakAnInstallNamingTheFile) {
  // The previous catalogue for every case in the table. Its version 1.2.0 is what the older and
  // the beta package are measured against.
  const RemotePlugin published = entry("com.korvale.motionkit", "Motion Kit", HostApp::kPremiere,
                                       "1.2.0", "https://old/motion.zxp");
  struct Case {
    std::vector<std::pair<std::string, std::string>> packages;  // file name, CEP manifest
    std::string error;
  };
  // The same version as the published one, so in the first case the duplicate id is the reason for
  // refusal, not the version.
  const std::string good = cep_manifest("com.korvale.motionkit", "1.2.0", R"(<Host Name="PPRO"/>)");
  // The whole message is compared, file name included. The package without a name uses an id the
  // previous catalogue lacks; with a known id the old name would have filled the gap, as in the
  // test before.
  const Case cases[] = {
      {{{"a.zxp", good}, {"b.zxp", good}}, "a.zxp and b.zxp both hold com.korvale.motionkit"},
      {{{"old.zxp", cep_manifest("com.korvale.motionkit", "1.1.9", R"(<Host Name="PPRO"/>)")}},
       "old.zxp: version 1.1.9 of com.korvale.motionkit is older than the catalogue's 1.2.0"},
      {{{"beta.zxp",
         cep_manifest("com.korvale.motionkit", "1.3.0-beta", R"(<Host Name="PPRO"/>)")}},
       "beta.zxp: version 1.3.0-beta of com.korvale.motionkit cannot be compared with the "
       "catalogue's 1.2.0: versions are numbers separated by dots"},
      {{{"ai.zxp", cep_manifest("com.korvale.ai", "1.0.0", R"(<Host Name="ILST"/>)")}},
       "ai.zxp: its host list names no host this launcher serves (PPRO, AEFT, PHXS or PHSP): it "
       "names ILST"},
      {{{"noversion.zxp", cep_manifest("com.korvale.x", "", R"(<Host Name="PPRO"/>)")}},
       "noversion.zxp: its CSXS/manifest.xml names no ExtensionBundleVersion"},
      {{{"own.zxp", cep_manifest(".korvale-new-x", "1.0.0", R"(<Host Name="PPRO"/>)")}},
       "own.zxp: invalid bundle id \".korvale-new-x\": names beginning with \".korvale-\" are "
       "the launcher's own"},
      {{{"noname.zxp", cep_manifest("com.korvale.x", "1.0.0", R"(<Host Name="PPRO"/>)", "")}},
       "noname.zxp: its CSXS/manifest.xml names no ExtensionBundleName"},
  };
  for (const Case& c : cases) {
    // A new folder per case, so that packages of one case cannot cause the error of the next.
    test::TempDir folder;
    for (const auto& [file, manifest] : c.packages)
      test::write_zip(folder / file, {test::zip_file("CSXS/manifest.xml", manifest)});
    auto built = build_catalogue(
        {.packages = folder.path(), .base_url = "https://d", .previous = Manifest{1, {published}}});
    ASSERT_FALSE(built.ok()) << c.error;
    EXPECT_EQ(built.error().text(), c.error);
  }

  // A folder without packages is an error, not an empty catalogue.
  test::TempDir empty;
  EXPECT_EQ(build_catalogue({.packages = empty.path(), .base_url = "https://d", .previous = {}})
                .error()
                .text(),
            fmt::format("no .zxp package in {}", empty.path().string()));
  test::write_zip(packages_ / "bare.zxp", {test::zip_file("index.html", "")});
  EXPECT_EQ(build().error().text(), "bare.zxp: holds no CSXS/manifest.xml");
  // Overwrites the same file, so the folder still holds one package. Only the start of the message
  // is checked; the detail after "zip: " is left open.
  test::write_file(packages_ / "bare.zxp", "not a zip");
  EXPECT_TRUE(
      build().error().text().starts_with("bare.zxp: its CSXS/manifest.xml cannot be read: zip: "))
      << build().error().text();
}

// Parts compare as numbers, so 10 is above 9, and missing parts count as zero, so 1.0 equals
// 1.0.0. An empty part or a suffix gives no ordering at all, which is distinct from equal.
TEST(CatalogueVersions, CompareAsDottedNumbers) {
  EXPECT_EQ(compare_dotted_versions("1.10.0", "1.9.9"), std::strong_ordering::greater);
  EXPECT_EQ(compare_dotted_versions("1.0", "1.0.0"), std::strong_ordering::equal);
  EXPECT_EQ(compare_dotted_versions("2", "10"), std::strong_ordering::less);
  EXPECT_EQ(compare_dotted_versions("1..0", "1.0"), std::nullopt);
  EXPECT_EQ(compare_dotted_versions("1.0.0-beta", "1.0.0"), std::nullopt);
  EXPECT_EQ(compare_dotted_versions("", "1"), std::nullopt);
}

TEST(CepManifestHosts, ReadsTheHostListWithoutComments) {
  // Varies what a simple text match would miss: extra spaces, single quotes, Version before Name,
  // and a host inside a comment.
  const std::string manifest = R"(<ExtensionManifest><HostList>
      <Host Name="PPRO" Version="[15.0,99.9]"/>  <!-- <Host Name="PHXS"/> -->
      <Host  Version='22' Name='AEFT' /><Host Name="IDSN"/></HostList></ExtensionManifest>)";
  const auto hosts = cep_manifest_host_list(manifest);
  // The commented-out host would make it four.
  ASSERT_EQ(hosts.size(), 3u);
  EXPECT_EQ(hosts[0].code, "PPRO");
  EXPECT_EQ(hosts[0].host, HostApp::kPremiere);
  EXPECT_EQ(hosts[0].version, "[15.0,99.9]");
  EXPECT_EQ(hosts[1].code, "AEFT");
  EXPECT_EQ(hosts[1].version, "22");
  // An unknown code stays in the list without a host, which lets an error name it;
  // cep_manifest_hosts() below leaves it out. A missing version reads as empty text.
  EXPECT_EQ(hosts[2].code, "IDSN");
  EXPECT_EQ(hosts[2].host, std::nullopt);
  EXPECT_EQ(hosts[2].version, "");
  EXPECT_TRUE(cep_manifest_host_list("<ExtensionManifest/>").empty());
  EXPECT_EQ(cep_manifest_hosts(manifest),
            (std::set<HostApp>{HostApp::kPremiere, HostApp::kAfterEffects}));

  // The lower bound is returned whichever bracket opens the range and even if the range is not
  // closed. With nothing before the comma there is no lowest version.
  EXPECT_EQ(cep_lowest_version("[15.0,99.9]"), "15.0");
  EXPECT_EQ(cep_lowest_version("(15.0,"), "15.0");
  EXPECT_EQ(cep_lowest_version("22"), "22");
  EXPECT_EQ(cep_lowest_version("(,16.0]"), std::nullopt);
  EXPECT_EQ(cep_lowest_version(""), std::nullopt);
}

}  // namespace
}  // namespace korvale
