#include <gtest/gtest.h>

#include <algorithm>

#include "common/text.h"
#include "install/inventory.h"
#include "install/zip_builder.h"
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
  std::string utf16 = "\xFF\xFE";  // the manifest saved as UTF-16LE
  for (char c : test::manifest_xml("2.0"))
    utf16 += {c, '\0'};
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

class InventoryTest : public ::testing::Test {
 protected:
  void SetUp() override { prefix_.activate(); }
  fs::path extensions() const { return prefix_.user_extensions(); }

  WinePrefix prefix_;
};

// A link at `link` to the folder `target`; false where none can be made: the Windows suites run
// under Wine 8, which cannot make links.
bool make_folder_link(const fs::path& target, const fs::path& link) {
#ifdef _WIN32
  (void)target, (void)link;
  return false;
#else
  fs::create_directory_symlink(target, link);
  return true;
#endif
}

TEST_F(InventoryTest, ListsRealFoldersOnlyWithTheirVersions) {
  EXPECT_EQ(list_installed_plugins()->size(), 0u) << "no extensions folder yet";

  write_file(extensions() / "com.a/CSXS/manifest.xml", test::manifest_xml("2.1.0"));
  fs::create_directories(extensions() / "com.b");
  write_file(extensions() / "stray.txt", "not an extension");
  TempDir elsewhere;
  write_file(elsewhere / "CSXS/manifest.xml", test::manifest_xml("9.9"));
  make_folder_link(elsewhere.path(), extensions() / "com.link");

  auto listed = list_installed_plugins();
  ASSERT_TRUE(listed.ok()) << listed.error().text();
  std::vector<InstalledPlugin> expected = {
      {"com.a", "2.1.0", (extensions() / "com.a").string()},
      {"com.b", std::nullopt, (extensions() / "com.b").string()},
  };
  std::vector<InstalledPlugin> got = *listed;
  std::sort(got.begin(), got.end(),
            [](const auto& a, const auto& b) { return a.bundle_id < b.bundle_id; });
  EXPECT_EQ(got, expected);
  EXPECT_EQ(to_json(got[1]).dump(), "{\"bundleId\":\"com.b\",\"version\":null,\"installPath\":" +
                                        Json(path_text(extensions() / "com.b")).dump() + "}");
}

TEST_F(InventoryTest, FailsWithoutAUserFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows user always has a roaming folder";
#endif
  prefix_.remove_system_reg();
  ASSERT_FALSE(list_installed_plugins().ok());
  EXPECT_EQ(list_installed_plugins().error().text(), "no CEP dir");
  EXPECT_EQ(uninstall_plugin("com.a").error().text(), "no CEP dir");
}

TEST_F(InventoryTest, UninstallRemovesOneFolderAndRefusesNamesThatReachFurther) {
  write_file(extensions() / "com.a/CSXS/manifest.xml", test::manifest_xml("1.0"));
  write_file(extensions() / "com.b/keep.txt", "b");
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
  write_file(extensions() / "com.file", "a plain file");
  auto refused = uninstall_plugin("com.file");
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().text().starts_with("io: ")) << refused.error().text();
  EXPECT_TRUE(fs::exists(extensions() / "com.file"));

  TempDir elsewhere;
  write_file(elsewhere / "precious.txt", "p");
  if (!make_folder_link(elsewhere.path(), extensions() / "com.link"))
    GTEST_SKIP() << "Wine 8 makes no links (CreateSymbolicLinkW does nothing)";
  ASSERT_TRUE(uninstall_plugin("com.link").ok());
  EXPECT_FALSE(fs::exists(fs::symlink_status(extensions() / "com.link")));
  EXPECT_EQ(read_file(elsewhere / "precious.txt"), "p");
}

}  // namespace
}  // namespace korvale
