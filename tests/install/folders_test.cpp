/*
 * Checks which bundle ids may serve as folder names and where the extension and launcher data
 * folders are found. The id tests call check_bundle_id directly and also look at the wording of
 * its errors. The folder tests activate a Wine prefix first, because the lookups take their answer
 * from it; removing its system registry file makes the user and data folders unresolvable.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "install/folders.h"
#include "support/scoped_env.h"
#include "support/wine_prefix.h"

namespace korvale {
namespace {

using test::ScopedEnv;
using test::WinePrefix;

TEST(BundleIdRule, RefusesNamesThatWouldLeaveOrNameTheExtensionsFolder) {
  struct Case {
    const char* id;
    bool valid;
  };
  // An id becomes a single folder name, so separators, colons and names made of dots or spaces are
  // refused, as is a dot or space at the end. The prefix ".korvale-" is reserved for the helper
  // folders of a swap; without the hyphen, as in ".korvalex", it is an ordinary name.
  const Case cases[] = {
      {"com.korvale.colorgrade", true},
      {"a", true},
      {".hidden", true},
      {"a b", true},
      {"", false},
      {".", false},
      {"..", false},
      {"...", false},
      {"   ", false},
      {"name.", false},
      {"name ", false},
      {"a\\b", false},
      {"a/b", false},
      {"C:x", false},
      {"..\\evil", false},
      {".korvale-old-com.a", false},
      {".korvale-", false},
      {".korvalex", true},
      {"NUL", true},  // a device name only on Windows
  };
  for (const Case& c : cases) {
    auto checked = check_bundle_id(c.id);
    EXPECT_EQ(checked.ok(), c.valid) << '"' << c.id << '"';
    if (!checked.ok()) {
      EXPECT_EQ(checked.error().kind(), ErrorKind::kMessage);
      EXPECT_NE(checked.error().text().find(c.id), std::string::npos);
    }
  }
}

TEST(BundleIdRule, RefusesEveryControlCharacterAndSpellsItInTheText) {
  for (int c : {0x00, 0x01, 0x09, 0x0A, 0x1F, 0x7F}) {
    // Appending a char keeps the NUL of the first case inside the string, which building the id
    // from a C string would cut off.
    const std::string id = std::string("..") + static_cast<char>(c);
    auto checked = check_bundle_id(id);
    ASSERT_FALSE(checked.ok()) << c;
    EXPECT_EQ(checked.error().text(),
              fmt::format("invalid bundle id \"..\\u{:04X}\": control characters and bidirectional "
                          "overrides are not allowed",
                          c));
  }
  // Space (0x20) and tilde (0x7E) are the direct neighbours of the refused characters 0x1F and
  // 0x7F.
  EXPECT_TRUE(check_bundle_id("com.a b~").ok());
  EXPECT_TRUE(check_bundle_id("\xC3\xA9t\xC3\xA9").ok()) << "UTF-8 bytes are no control characters";
}

// The longest helper prefix takes 20 bytes, and 255 - 20 = 235.
TEST(BundleIdRule, LeavesRoomForTheLaunchersOwnNamesWithinTheNameLimit) {
  // ".korvale-trash-1000-" and the id must fit the 255 bytes a file system allows for a name.
  EXPECT_TRUE(check_bundle_id(std::string(235, 'a')).ok());
  std::string accents;  // 118 characters, 236 bytes
  for (int i = 0; i < 118; ++i)
    accents += "\xC3\xA9";
  // The accented id has far fewer than 235 characters and is still refused, so the limit counts
  // bytes.
  for (const std::string& id : {std::string(236, 'a'), std::string(254, 'a'), accents}) {
    auto checked = check_bundle_id(id);
    ASSERT_FALSE(checked.ok()) << id.size();
    EXPECT_NE(checked.error().text().find("longer than the 235 bytes"), std::string::npos)
        << checked.error().text();
  }
}

TEST(ExtensionsFolder, UserScopeIsUnderTheRoamingFolderOfThePrefix) {
  WinePrefix prefix;
  prefix.activate();
  EXPECT_EQ(cep_extensions_dir(InstallScope::kUser), prefix.user_extensions());
  EXPECT_FALSE(std::filesystem::exists(prefix.user_extensions())) << "a lookup creates nothing";

  prefix.remove_system_reg();
  EXPECT_EQ(cep_extensions_dir(InstallScope::kUser), std::nullopt);
}

TEST(ExtensionsFolder, SystemScopeFollowsTheProgramFilesVariables) {
  WinePrefix prefix;
  prefix.activate();
  const auto dos = prefix.path() / "dosdevices";
  struct Case {
    std::optional<std::string> common;
    std::optional<std::string> program_files;
    std::filesystem::path expected;
  };
  // CommonProgramFiles(x86) wins whenever it is set; otherwise "Common Files" is added to
  // ProgramFiles(x86), and with neither set the usual C: path is used. The drive becomes a
  // lower-case entry of dosdevices: "D:\Apps (x86)" gives d:/Apps (x86)/Common Files, followed by
  // the Adobe part.
  const Case cases[] = {
      {"C:\\Program Files (x86)\\Common Files", std::nullopt,
       dos / "c:/Program Files (x86)/Common Files/Adobe/CEP/extensions"},
      {"C:\\Shared\\", "D:\\ignored", dos / "c:/Shared/Adobe/CEP/extensions"},
      {"", "D:\\ignored", "Adobe/CEP/extensions"},  // set but empty still counts as set
      {std::nullopt, "D:\\Apps (x86)", dos / "d:/Apps (x86)/Common Files/Adobe/CEP/extensions"},
      {std::nullopt, std::nullopt,
       dos / "c:/Program Files (x86)/Common Files/Adobe/CEP/extensions"},
  };
  for (const Case& c : cases) {
    ScopedEnv env;
    // Both variables are set or unset in each case, so values from the machine running the test
    // cannot leak in.
    c.common ? env.set("CommonProgramFiles(x86)", *c.common) : env.unset("CommonProgramFiles(x86)");
    c.program_files ? env.set("ProgramFiles(x86)", *c.program_files)
                    : env.unset("ProgramFiles(x86)");
    EXPECT_EQ(cep_extensions_dir(InstallScope::kSystem), c.expected)
        << c.common.value_or("<unset>") << " / " << c.program_files.value_or("<unset>");
  }
}

TEST(LauncherDataFolder, IsCreatedOnDemandAndFailsWithoutAPrefix) {
  WinePrefix prefix;
  prefix.activate();
  auto dir = launcher_data_dir();
  ASSERT_TRUE(dir.ok()) << dir.error().text();
  EXPECT_EQ(*dir, prefix.roaming() / "KorvaleLauncher");
  EXPECT_TRUE(std::filesystem::is_directory(*dir));

  // The folder made above still exists; the lookup fails because the prefix no longer tells where
  // it is.
  prefix.remove_system_reg();
  auto missing = launcher_data_dir();
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "io: could not resolve launcher data directory");
}

TEST(LauncherDataFolder, ReportsTheSystemTextWhenItCannotBeCreated) {
  WinePrefix prefix;
  prefix.activate();
  // A plain file under the folder's name makes its creation fail.
  test::write_file(prefix.roaming() / "KorvaleLauncher", "a file in the way");
  auto dir = launcher_data_dir();
  ASSERT_FALSE(dir.ok());
  EXPECT_TRUE(dir.error().text().starts_with("io: ")) << dir.error().text();
  EXPECT_NE(dir.error().text().find("(os error"), std::string::npos) << dir.error().text();
}

}  // namespace
}  // namespace korvale
