#include <gtest/gtest.h>

#include <filesystem>

#include "updater/install.h"

namespace korvale::updater {
namespace {

namespace fs = std::filesystem;

TEST(UpdaterInstall, FindsTheRunningProgram) {
  const auto executable = current_executable();
  ASSERT_TRUE(executable) << executable.error().text();
  EXPECT_EQ(executable->filename(), "win32_updater_test.exe");
  EXPECT_TRUE(fs::is_regular_file(*executable));
}

TEST(UpdaterInstall, StagesTheInstallerInTheTemporaryFolderUnderItsOwnName) {
  const struct {
    const char* artifact;
    const char* file_name;
  } cases[] = {
      {"Korvale for Editor_0.4.0_x64-setup.exe", "Korvale for Editor_0.4.0_x64-setup.exe"},
      {"korvale_0.4.0_x64_en-US.msi", "korvale_0.4.0_x64_en-US.msi"},
      {"../../escape.exe", "escape.exe"},
      {"", "korvale-update-setup.exe"},
  };
  for (const auto& c : cases) {
    const auto staged = create_staging_file("C:\\unused\\korvale.exe", c.artifact);
    ASSERT_TRUE(staged) << c.artifact << ": " << staged.error().text();
    EXPECT_EQ(staged->filename(), c.file_name);
    EXPECT_EQ(staged->parent_path(), fs::temp_directory_path() / "korvale-launcher-update");
    EXPECT_TRUE(fs::is_regular_file(*staged));
    EXPECT_EQ(fs::file_size(*staged), 0u);
    fs::remove(*staged);
  }
}

}  // namespace
}  // namespace korvale::updater
