/*
 * Checks how installed extensions are listed, how a bundle version is read from a manifest, and
 * how one extension is uninstalled. The version test calls the reader directly on temporary
 * folders, while the other tests share a fixture whose prefix supplies the extension folders.
 * Those tests write a small folder tree, call the listing or uninstall functions, then compare the
 * returned records and what is left on disk. The last test runs installs, removals and listings on
 * several threads at once and judges the collected failures only after the threads are joined.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "common/text.h"
#include "install/install_pipeline.h"
#include "install/inventory.h"
#include "install/zip_builder.h"
#include "platform/file_tree.h"
#include "support/folder_link.h"
#include "support/temp_dir.h"
#include "support/wine_prefix.h"

namespace korvale {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::WinePrefix;
using test::write_file;

TEST(BundleVersion, IsTheFirstDoubleQuotedValueFoundAsText) {
  struct Case {
    const char* what;
    std::string manifest;
    std::optional<std::string> version;
  };
  // The braces in the loop append two chars per character, so the zero byte is kept. As bytes, the
  // attribute name is then broken up by zeros and never appears in one piece.
  std::string utf16 = "\xFF\xFE";  // the manifest saved as UTF-16LE
  for (char c : test::manifest_xml("2.0"))
    utf16 += {c, '\0'};
  // These cases pin a plain text search, not XML parsing: an entity stays encoded, a commented-out
  // 0.0.1 wins over the real 2.0 because it comes first, and single quotes or spaces around the
  // equals sign give no version. An empty value is still a value, so it must come back as an empty
  // string and not as nullopt.
  const Case cases[] = {
      {"plain", test::manifest_xml("2.1.0"), "2.1.0"},
      {"empty value", test::manifest_xml(""), ""},
      {"kept as written", test::manifest_xml(" 1.0 &amp; beta"), " 1.0 &amp; beta"},
      {"byte-order mark", "\xEF\xBB\xBF" + test::manifest_xml("3.0"), "3.0"},
      {"first occurrence in a comment",
       "<!-- ExtensionBundleVersion=\"0.0.1\" -->\n" + test::manifest_xml("2.0"), "0.0.1"},
      {"single quotes", "<M ExtensionBundleVersion='2.0'/>", std::nullopt},
      {"spaces around equals", "<M ExtensionBundleVersion = \"2.0\"/>", std::nullopt},
      {"other letter case", "<M extensionBundleVersion=\"2.0\"/>", std::nullopt},
      {"no closing quote", "<M ExtensionBundleVersion=\"2.0", std::nullopt},
      {"not UTF-8", "<M ExtensionBundleVersion=\"2.0\"/>\xFF", std::nullopt},
      {"UTF-16", utf16, std::nullopt},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir / "CSXS/manifest.xml", c.manifest);
    EXPECT_EQ(read_bundle_version(dir.path()), c.version) << c.what;
  }
  TempDir empty;
  EXPECT_EQ(read_bundle_version(empty.path()), std::nullopt) << "no manifest";
}

// GoogleTest builds a new fixture object for each test, so every test has its own prefix_. That
// member is destroyed after TearDown has run, which is why the link can still be removed first.
class InventoryTest : public ::testing::Test {
 protected:
  void SetUp() override { prefix_.activate(); }
  // A link the product could not remove (under Wine) must not outlive the test, whose clean-up
  // would otherwise follow it.
  void TearDown() override { test::remove_folder_link(extensions() / "com.link"); }
  fs::path extensions() const { return prefix_.user_extensions(); }

  WinePrefix prefix_;
};

TEST_F(InventoryTest, ListsRealFoldersOnlyWithTheirVersions) {
  EXPECT_EQ(list_installed_plugins()->size(), 0u) << "no extensions folder yet";

  // Four kinds of entry stand side by side: a folder with a manifest, one without, a plain file
  // and a link. Only the first two may be listed; a version of 9.9 in the result would mean that
  // the link had been followed.
  write_file(extensions() / "com.a/CSXS/manifest.xml", test::manifest_xml("2.1.0"));
  fs::create_directories(extensions() / "com.b");
  write_file(extensions() / "stray.txt", "not an extension");
  TempDir elsewhere;
  write_file(elsewhere / "CSXS/manifest.xml", test::manifest_xml("9.9"));
  test::make_folder_link(elsewhere.path(), extensions() / "com.link");

  auto listed = list_installed_plugins();
  ASSERT_TRUE(listed.ok()) << listed.error().text();
  std::vector<InstalledPlugin> expected = {
      {"com.a", "2.1.0", (extensions() / "com.a").string()},
      {"com.b", std::nullopt, (extensions() / "com.b").string()},
  };
  // Sorting a copy by bundle id keeps the comparison independent of the order in which the folder
  // is walked, and makes got[1] com.b below.
  std::vector<InstalledPlugin> got = *listed;
  std::sort(got.begin(), got.end(),
            [](const auto& a, const auto& b) { return a.bundle_id < b.bundle_id; });
  EXPECT_EQ(got, expected);
  // Comparing the dumped text also fixes the order of the keys. The path goes through Json so that
  // its backslashes are escaped the same way on both sides.
  EXPECT_EQ(to_json(got[1]).dump(), "{\"bundleId\":\"com.b\",\"version\":null,\"installPath\":" +
                                        Json(path_text(extensions() / "com.b")).dump() +
                                        ",\"name\":null,\"hostApps\":[],\"scope\":\"user\"}");
}

// What is installed can be shown, opened and removed without the catalogue: each record carries
// the name and hosts of its own manifest, and the all-users copies are listed after the user's.
TEST_F(InventoryTest, ListsBothScopesWithTheNameAndHostsOfEachManifest) {
  const fs::path all_users = *cep_extensions_dir(InstallScope::kSystem);
  // The manifest names AEFT before PPRO, yet premiere is expected before afterEffects, so the
  // order of the hosts is not the manifest's. ILST must add nothing to the list.
  write_file(extensions() / "com.a/CSXS/manifest.xml",
             "<ExtensionManifest ExtensionBundleName=\"Auto Captions\" "
             "ExtensionBundleVersion=\"1.4.0\"><HostList><Host Name=\"AEFT\" Version=\"22\"/>"
             "<Host Name=\"PPRO\" Version=\"[22.0,99.9]\"/><Host Name=\"ILST\"/></HostList>"
             "</ExtensionManifest>");
  write_file(all_users / "com.s/CSXS/manifest.xml", test::manifest_xml("3.0.0"));

  auto listed = list_installed_plugins();
  ASSERT_TRUE(listed.ok()) << listed.error().text();
  // This has to be an ASSERT, since the checks below index both records.
  ASSERT_EQ(listed->size(), 2u);
  // The install path depends on the prefix of this run, so it is filled in after parsing.
  Json expected = Json::parse(R"({"bundleId": "com.a", "version": "1.4.0", "installPath": "",
      "name": "Auto Captions", "hostApps": ["premiere", "afterEffects"], "scope": "user"})");
  expected["installPath"] = path_text(extensions() / "com.a");
  EXPECT_EQ(to_json((*listed)[0]), expected);
  EXPECT_EQ((*listed)[1].bundle_id, "com.s");
  EXPECT_EQ((*listed)[1].scope, InstallScope::kSystem);
  EXPECT_EQ((*listed)[1].install_path, path_text(all_users / "com.s"));

  ASSERT_TRUE(uninstall_plugin("com.s", InstallScope::kSystem).ok());
  EXPECT_FALSE(fs::exists(all_users / "com.s"));
  EXPECT_TRUE(fs::exists(extensions() / "com.a"));
}

TEST_F(InventoryTest, FailsWithoutAUserFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows user always has a roaming folder";
#endif
  // Without this registry file the folder lookup has no answer, and both listing and uninstalling
  // must report that same error.
  prefix_.remove_system_reg();
  ASSERT_FALSE(list_installed_plugins().ok());
  EXPECT_EQ(list_installed_plugins().error().text(), "no CEP dir");
  EXPECT_EQ(uninstall_plugin("com.a").error().text(), "no CEP dir");
}

TEST_F(InventoryTest, UninstallRemovesOneFolderAndRefusesNamesThatReachFurther) {
  write_file(extensions() / "com.a/CSXS/manifest.xml", test::manifest_xml("1.0"));
  write_file(extensions() / "com.b/keep.txt", "b");
  // An empty id or "." would name the extensions folder itself and ".." its parent, while a
  // separator reaches into a subfolder. Windows drops trailing dots and spaces from a name, so
  // "com.a " could end up at com.a, which must survive this loop.
  for (const char* id : {"..", "", "...", "a\\b", "a/b", "com.a ", "."}) {
    auto refused = uninstall_plugin(id);
    ASSERT_FALSE(refused.ok()) << id;
    EXPECT_EQ(refused.error().kind(), ErrorKind::kMessage) << id;
  }
  EXPECT_TRUE(fs::exists(extensions() / "com.a/CSXS/manifest.xml"));

  EXPECT_TRUE(uninstall_plugin("com.missing").ok()) << "nothing there is success";
  ASSERT_TRUE(uninstall_plugin("com.a").ok());
  EXPECT_FALSE(fs::exists(extensions() / "com.a"));
  EXPECT_EQ(read_file(extensions() / "com.b/keep.txt"), "b");
}

TEST_F(InventoryTest, UninstallLeavesFilesAndLinkTargetsAlone) {
  // A plain file passes the name check, so the refusal comes as an io error rather than as the
  // message error that bad names get.
  write_file(extensions() / "com.file", "a plain file");
  auto refused = uninstall_plugin("com.file");
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().text().starts_with("io: ")) << refused.error().text();
  EXPECT_TRUE(fs::exists(extensions() / "com.file"));

  TempDir elsewhere;
  write_file(elsewhere / "precious.txt", "p");
  if (!test::make_folder_link(elsewhere.path(), extensions() / "com.link"))
    GTEST_SKIP() << "no folder link can be made on this machine";
  auto removed = uninstall_plugin("com.link");
  // Checked before the platforms part ways, because the link's target must survive whether or not
  // the link itself could be removed.
  EXPECT_EQ(read_file(elsewhere / "precious.txt"), "p");
  std::error_code ignored;
  const platform::FileKind left = platform::file_kind(extensions() / "com.link", ignored);
  if (test::under_wine()) {
    // Wine removes no link as a link (its calls reach the folder), so the link stays.
    ASSERT_FALSE(removed.ok());
    EXPECT_TRUE(removed.error().text().starts_with("io: could not remove the link "))
        << removed.error().text();
    EXPECT_EQ(left, platform::FileKind::kLink);
  } else {
    ASSERT_TRUE(removed.ok()) << removed.error().text();
    EXPECT_EQ(left, platform::FileKind::kMissing);
  }
}

// Another install renames and removes folders while a listing reads them. The walk's seam changes
// the entry at the one moment that matters: after the folder's names were read and before the
// entry is looked at.
TEST_F(InventoryTest, AnEntryGoneBeforeItIsLookedAtIsLeftOut) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> change;
  };
  const Case cases[] = {
      {"removed", [](const fs::path& entry) { fs::remove_all(entry); }},
      {"set aside as a swap does",
       [](const fs::path& entry) {
         // The entry becomes .korvale-old-com.gone in the same folder, so the expected size of 1
         // also demands that the set-aside name is not listed.
         fs::rename(entry, entry.parent_path() / (".korvale-old-" + path_text(entry.filename())));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty tree, so nothing left by the previous one can change the
    // count.
    fs::remove_all(extensions());
    write_file(extensions() / "com.a/CSXS/manifest.xml", test::manifest_xml("1.0"));
    write_file(extensions() / "com.gone/CSXS/manifest.xml", test::manifest_xml("2.0"));
    auto listed = list_plugins_in(extensions(), [&](const fs::path& entry) {
      if (entry.filename() == "com.gone")
        c.change(entry);
    });
    ASSERT_TRUE(listed.ok()) << listed.error().text();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().bundle_id, "com.a");
    EXPECT_EQ(listed->front().version, "1.0");
  }
}

// Holds no state, so both installing threads can share one instance.
class NoEvents final : public EventSink {
 public:
  void emit(std::string_view, const Json&) override {}
};

// Two extensions installed and removed over and over while listings run: no listing fails, and
// every listing holds the extension that stays and nothing but the three extensions.
TEST_F(InventoryTest, ListingsNeverFailWhileOtherExtensionsAreInstalledAndRemoved) {
  constexpr int kRoundsPerExtension = 40;
  TempDir packages;
  // One package serves both extensions, since the bundle id comes from the request. Its several
  // files make each install more than a single write.
  test::write_zip(packages / "p.zxp",
                  {test::zip_file("CSXS/manifest.xml", test::manifest_xml("2.0")),
                   test::zip_file("lib/a.js", "a"), test::zip_file("lib/b.js", "b")});
  write_file(extensions() / "com.keep/CSXS/manifest.xml", test::manifest_xml("1.0"));

  InstallState state;
  NoEvents events;
  std::mutex failures_mutex;
  std::vector<std::string> failures;
  // Both churning threads and the listing loop report here, hence the lock. Collecting texts also
  // avoids an ASSERT in the loop, whose early return would destroy threads that are still joinable
  // and so terminate the program.
  const auto fail = [&](std::string text) {
    std::lock_guard lock(failures_mutex);
    failures.push_back(std::move(text));
  };
  // Must equal the number of threads started below, as each one counts it down once after its last
  // round and the listing loop ends at zero.
  std::atomic<int> churning{2};
  const auto churn = [&](const std::string& bundle_id) {
    for (int round = 0; round < kRoundsPerExtension; ++round) {
      InstallRequest request{.bundle_id = bundle_id,
                             .zxp_url = "",
                             .expected_sha256 = std::nullopt,
                             .scope = InstallScope::kUser,
                             .zxp_file = packages / "p.zxp"};
      if (auto installed = install_plugin(request, state, events); !installed)
        fail("install " + bundle_id + ": " + installed.error().text());
      if (auto removed = uninstall_plugin(bundle_id); !removed)
        fail("uninstall " + bundle_id + ": " + removed.error().text());
    }
    --churning;
  };
  std::thread first(churn, "com.s1");
  std::thread second(churn, "com.s2");
  int listings = 0;
  const std::set<std::string> known = {"com.keep", "com.s1", "com.s2"};
  // At least one listing after the installs have ended, so that the last one sees them settled.
  do {
    auto listed = list_installed_plugins();
    ++listings;
    if (!listed) {
      fail("listing: " + listed.error().text());
      // In a do-while loop this jumps to the condition, so a failed listing still lets the loop
      // end.
      continue;
    }
    std::set<std::string> ids;
    for (const InstalledPlugin& plugin : *listed)
      ids.insert(plugin.bundle_id);
    // std::includes needs sorted ranges, which std::set provides. For example, com.keep with
    // com.s1 passes, while com.keep with a half-finished folder under another name is reported.
    if (!ids.contains("com.keep") ||
        !std::includes(known.begin(), known.end(), ids.begin(), ids.end()))
      fail("listing without com.keep or with a stranger: " + std::to_string(ids.size()) + " ids");
  } while (churning > 0);
  // Both joins come before failures is read without the lock, and before the locals that the
  // lambdas hold by reference go away.
  first.join();
  second.join();
  EXPECT_EQ(failures, std::vector<std::string>{}) << "in " << listings << " listings";
  // Every round ends with an uninstall, so only com.keep may remain.
  auto settled = list_installed_plugins();
  ASSERT_TRUE(settled.ok());
  EXPECT_EQ(settled->size(), 1u);
}

}  // namespace
}  // namespace korvale
