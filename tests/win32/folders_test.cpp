/*
 * Checks the Windows side of environment lookup, the folders derived from it, the bundle id rule
 * and the file lock, all against the real system. Variables are changed through ScopedEnv, which
 * puts them back when it goes out of scope. The launcher folder tests work in the current user's
 * real roaming folder and share one path there, so each clears it first and removes what it made.
 */
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "common/text.h"
#include "install/folders.h"
#include "platform/file_lock.h"
#include "platform/platform.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace korvale {
namespace {

using test::ScopedEnv;

TEST(Environment, TellsUnsetFromEmptyAndKeepsUnicode) {
  ScopedEnv env;
  // UTF-8 for C:\Été\日本: the value must come back byte for byte although Windows stores it as
  // UTF-16.
  env.set("KORVALE_TEST_VALUE", "C:\\\xC3\x89t\xC3\xA9\\\xE6\x97\xA5\xE6\x9C\xAC");
  EXPECT_EQ(platform::environment("KORVALE_TEST_VALUE"),
            "C:\\\xC3\x89t\xC3\xA9\\\xE6\x97\xA5\xE6\x9C\xAC");
  EXPECT_EQ(platform::environment("korvale_test_value"),
            platform::environment("KORVALE_TEST_VALUE"))
      << "names are case-insensitive on Windows";
  // Far longer than MAX_PATH, so a lookup that relied on a buffer of that size would not return it
  // whole.
  env.set("KORVALE_TEST_VALUE", std::string(5000, 'x'));
  EXPECT_EQ(platform::environment("KORVALE_TEST_VALUE"), std::string(5000, 'x'));
  // GetEnvironmentVariableW returns 0 for an empty variable as well as for an unset one, so the
  // two are easily confused.
  env.set("KORVALE_TEST_VALUE", "");
  EXPECT_EQ(platform::environment("KORVALE_TEST_VALUE"), "");
  env.unset("KORVALE_TEST_VALUE");
  EXPECT_EQ(platform::environment("KORVALE_TEST_VALUE"), std::nullopt);
}

TEST(RoamingAppData, IsTheUsersRoamingFolder) {
  // Windows (and Wine) also publish the folder as %APPDATA%; the two must agree.
  const auto roaming = platform::roaming_app_data();
  ASSERT_TRUE(roaming);
  const auto published = platform::environment("APPDATA");
  ASSERT_TRUE(published);
  EXPECT_EQ(*roaming, platform::native_path(*published));
  EXPECT_TRUE(roaming->is_absolute());
  EXPECT_TRUE(std::filesystem::is_directory(*roaming));
}

TEST(ExtensionsFolder, UserScopeIsUnderRoamingAppData) {
  EXPECT_EQ(cep_extensions_dir(InstallScope::kUser),
            *platform::roaming_app_data() / "Adobe" / "CEP" / "extensions");
}

TEST(ExtensionsFolder, SystemScopeFollowsTheProgramFilesVariables) {
  struct Case {
    std::optional<std::string> common;
    std::optional<std::string> program_files;
    std::string expected;
  };
  // CommonProgramFiles(x86) wins whenever it is set. Otherwise "Common Files" is added to
  // ProgramFiles(x86), so "D:\Apps (x86)" gives "D:\Apps (x86)\Common Files\Adobe\CEP\extensions".
  // With neither set a fixed default applies. The trailing backslash of "C:\Shared\" must not be
  // doubled.
  const Case cases[] = {
      {"C:\\Program Files (x86)\\Common Files", std::nullopt,
       "C:\\Program Files (x86)\\Common Files\\Adobe\\CEP\\extensions"},
      {"C:\\Shared\\", "D:\\ignored", "C:\\Shared\\Adobe\\CEP\\extensions"},
      {"", "D:\\ignored", "Adobe\\CEP\\extensions"},  // set but empty still counts as set
      {std::nullopt, "D:\\Apps (x86)", "D:\\Apps (x86)\\Common Files\\Adobe\\CEP\\extensions"},
      {std::nullopt, "", "Common Files\\Adobe\\CEP\\extensions"},
      {std::nullopt, std::nullopt, "C:\\Program Files (x86)\\Common Files\\Adobe\\CEP\\extensions"},
  };
  for (const Case& c : cases) {
    ScopedEnv env;
    // Both variables are set or removed in each case, since the machine's own values would
    // otherwise decide the result.
    c.common ? env.set("CommonProgramFiles(x86)", *c.common) : env.unset("CommonProgramFiles(x86)");
    c.program_files ? env.set("ProgramFiles(x86)", *c.program_files)
                    : env.unset("ProgramFiles(x86)");
    EXPECT_EQ(cep_extensions_dir(InstallScope::kSystem), platform::native_path(c.expected))
        << c.common.value_or("<unset>") << " / " << c.program_files.value_or("<unset>");
    // Paths compare by their parts, which hides doubled or forward slashes; comparing the text
    // pins the exact separators.
    EXPECT_EQ(path_text(*cep_extensions_dir(InstallScope::kSystem)), c.expected);
  }
}

TEST(LauncherDataFolder, IsCreatedUnderRoamingAppData) {
  const auto expected = *platform::roaming_app_data() / "KorvaleLauncher";
  // An existing folder would let the test pass without launcher_data_dir() creating anything.
  std::filesystem::remove_all(expected);
  auto dir = launcher_data_dir();
  ASSERT_TRUE(dir.ok()) << dir.error().text();
  EXPECT_EQ(*dir, expected);
  EXPECT_TRUE(std::filesystem::is_directory(expected));
  EXPECT_TRUE(launcher_data_dir().ok()) << "an existing folder is no error";
  std::filesystem::remove_all(expected);
}

TEST(LauncherDataFolder, AFileInTheWayGivesTheLibrarysTextForTheFailure) {
  const auto in_the_way = *platform::roaming_app_data() / "KorvaleLauncher";
  std::filesystem::remove_all(in_the_way);
  test::write_file(in_the_way, "not a folder");
  auto dir = launcher_data_dir();
  // Removed before the first assertion, because a failing ASSERT leaves the test at once and the
  // file would stay in the way of later runs.
  std::filesystem::remove(in_the_way);
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error().kind(), ErrorKind::kIo);
  // The C++ library reports this one as a C runtime error, not as a Windows error code.
  EXPECT_THAT(dir.error().detail(), testing::AnyOf(std::generic_category().message(ENOTDIR),
                                                   std::generic_category().message(EEXIST)));
}

TEST(BundleIdRule, RefusesWindowsDeviceNamesInAnyCaseAndWithAnExtension) {
  // The part before the first dot decides, in any case and without trailing spaces: "PRN .x"
  // counts as PRN.
  for (const char* id : {"NUL", "con", "Aux.txt", "COM1", "lpt9.log", "PRN .x"}) {
    auto checked = check_bundle_id(id);
    ASSERT_FALSE(checked.ok()) << id;
    EXPECT_NE(checked.error().text().find("a device name on Windows"), std::string::npos) << id;
  }
  // A longer name that merely begins like a device is allowed, and so is a device name after a
  // dot, as in "com.korvale.con".
  for (const char* id : {"NULL", "COM10", "com.korvale.con"})
    EXPECT_TRUE(check_bundle_id(id).ok()) << id;
}

TEST(FileLock, ExcludesEveryOtherHolderUntilReleased) {
  test::TempDir dir;
  auto first = platform::FileLock::try_acquire(dir / "a.lock");
  ASSERT_TRUE(first.ok()) << first.error().text();
  ASSERT_TRUE(first->has_value());
  // A lock held elsewhere is not an error: the call succeeds with an empty optional. This holds
  // even within one process, as here.
  auto second = platform::FileLock::try_acquire(dir / "a.lock");
  ASSERT_TRUE(second.ok()) << second.error().text();
  EXPECT_FALSE(second->has_value());
  // Destroying the held lock releases it, which lets acquire() succeed below.
  first->reset();
  auto third = platform::FileLock::acquire(dir / "a.lock");
  EXPECT_TRUE(third.ok());
}

}  // namespace
}  // namespace korvale
