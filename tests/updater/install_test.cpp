/*
 * Exercises the install step on real files in temporary folders. A staging file is created beside
 * the target, filled by the test in place of a download, and then moved over the target by the
 * install call. The tests check what is left on disk afterwards, both when the replacement
 * succeeds and when it cannot. The last test looks up the path of the running program.
 */
#include "updater/install.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace korvale::updater {
namespace {

namespace fs = std::filesystem;

TEST(Install, StagesBesideTheTargetAndReplacesItKeepingItsPermissions) {
  test::TempDir dir;
  const fs::path target = dir / "korvale-launcher";
  test::write_file(target, "old program");
  // Mode 0750, so that the check after the install can tell kept permissions from some other set.
  fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);

  const auto staged = create_staging_file(target, "korvale-launcher");
  ASSERT_TRUE(staged) << staged.error().text();
  // In the target's own folder both names are on one file system, which a rename needs to replace
  // the target in one step.
  EXPECT_EQ(staged->parent_path(), dir.path());
  EXPECT_TRUE(fs::is_regular_file(*staged));
  EXPECT_EQ(fs::file_size(*staged), 0u);
  // A second staging file never reuses the first.
  const auto second = create_staging_file(target, "korvale-launcher");
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *staged);
  // Removed here so that the count at the end sees just what the install leaves.
  fs::remove(*second);

  test::write_file(*staged, "new program");
  const auto installed = install_artifact(*staged, target);
  ASSERT_TRUE(installed) << installed.error().text();
  EXPECT_EQ(test::read_file(target), "new program");
  EXPECT_EQ(fs::status(target).permissions(),
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_FALSE(fs::exists(*staged));
  // One entry remains, the target: the staging file was moved, not copied.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(Install, FailsWithAnIoErrorAndLeavesTheTargetWhenItCannotBeReplaced) {
  test::TempDir dir;
  // A folder with content cannot be renamed over.
  const fs::path target = dir / "korvale-launcher";
  // Writing a file below the target's path makes the target itself a folder.
  test::write_file(target / "keep", "old");
  // Staging still works, since it needs the target's parent folder and not a replaceable target;
  // the failure must come from the install call.
  const auto staged = create_staging_file(target, "korvale-launcher");
  ASSERT_TRUE(staged);
  test::write_file(*staged, "new program");
  const auto installed = install_artifact(*staged, target);
  ASSERT_FALSE(installed);
  EXPECT_TRUE(installed.error().text().starts_with("io: ")) << installed.error().text();
  EXPECT_EQ(test::read_file(target / "keep"), "old");

  // The staging file goes into the target's parent, which does not exist here.
  EXPECT_FALSE(create_staging_file(dir / "missing" / "korvale-launcher", "x"));
}

TEST(Install, FindsTheRunningExecutable) {
  const auto executable = current_executable();
  ASSERT_TRUE(executable) << executable.error().text();
  // The name of this test's own binary; renaming the build target means changing it here.
  EXPECT_EQ(executable->filename(), "updater_unit_test");
  EXPECT_TRUE(fs::is_regular_file(*executable));
}

}  // namespace
}  // namespace korvale::updater
