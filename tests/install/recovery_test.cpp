// Start-up recovery and the lock that keeps it away from installs still running in another
// program.
#include <gtest/gtest.h>

#include "install/recovery.h"
#include "platform/file_lock.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wine_prefix.h"

namespace korvale {
namespace {

namespace fs = std::filesystem;
using test::write_file;

TEST(FileLock, ExcludesEveryOtherHolderUntilReleased) {
  test::TempDir dir;
  auto first = platform::FileLock::try_acquire(dir / "a.lock");
  ASSERT_TRUE(first.ok()) << first.error().text();
  // Two layers of result: an error means the lock could not be tried, while a good result holding
  // no value means that someone else has it.
  ASSERT_TRUE(first->has_value());
  auto second = platform::FileLock::try_acquire(dir / "a.lock");
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(second->has_value()) << "a second holder, even in this process, must wait";
  auto other = platform::FileLock::try_acquire(dir / "b.lock");
  EXPECT_TRUE(other.ok() && other->has_value()) << "another file is another lock";

  // Emptying the optional destroys the lock object, and that releases the file. `second` is still
  // in scope but holds nothing, so it cannot block the third attempt.
  first->reset();
  auto third = platform::FileLock::try_acquire(dir / "a.lock");
  EXPECT_TRUE(third.ok() && third->has_value());

  // The lock does not create parent folders, and their absence is an error and not a lock that is
  // held.
  auto missing_folder = platform::FileLock::try_acquire(dir / "no/such/folder.lock");
  ASSERT_FALSE(missing_folder.ok());
  EXPECT_TRUE(missing_folder.error().text().starts_with("io: "));
}

TEST(Recovery, SettlesBothScopesAndLeavesAnExtensionWhoseInstallIsRunning) {
  test::WinePrefix prefix;
  prefix.activate();
  test::ScopedEnv env;
  // The system scope is found through this variable; the value has to match the folder under
  // drive_c() used for `system` below.
  env.set("CommonProgramFiles(x86)", "C:\\Common Files");
  const fs::path user = prefix.user_extensions();
  const fs::path system = prefix.drive_c() / "Common Files/Adobe/CEP/extensions";
  const fs::path staging = prefix.roaming() / "KorvaleLauncher/staging";
  // com.a and com.s have both helpers but no folder of their own, as when an install stops between
  // its two moves. The old version must come back, so "1" is expected and not "2".
  write_file(user / ".korvale-old-com.a/v", "1");
  write_file(user / ".korvale-new-com.a/v", "2");
  write_file(system / ".korvale-old-com.s/v", "1");
  write_file(system / ".korvale-new-com.s/v", "2");
  // com.s2 still has its folder, so nothing is to be restored and only the leftover new version
  // goes.
  write_file(system / "com.s2/v", "2");
  write_file(system / ".korvale-new-com.s2/v", "3");
  // com.busy is being installed by another program: its helpers and staging folder are its own.
  write_file(user / "com.busy/v", "1");
  write_file(user / ".korvale-new-com.busy/v", "2");
  write_file(staging / "com.busy/v", "2");
  // Nobody holds the lock of com.gone, which is all that separates its staging folder from that of
  // com.busy.
  write_file(staging / "com.gone/v", "2");
  // `busy` must live until the end of the test: its lock is what makes the recovery pass over
  // com.busy. Holding it in this same process is enough, as the lock test above shows.
  auto busy = lock_extension("com.busy");
  ASSERT_TRUE(busy.ok()) << busy.error().text();

  recover_interrupted_installs();

  EXPECT_EQ(test::read_file(user / "com.a/v"), "1");
  EXPECT_FALSE(fs::exists(user / ".korvale-old-com.a"));
  EXPECT_FALSE(fs::exists(user / ".korvale-new-com.a"));
  EXPECT_EQ(test::read_file(system / "com.s/v"), "1");
  EXPECT_EQ(test::read_file(system / "com.s2/v"), "2");
  EXPECT_FALSE(fs::exists(system / ".korvale-new-com.s2"));
  EXPECT_TRUE(fs::exists(user / ".korvale-new-com.busy/v"));
  EXPECT_TRUE(fs::exists(staging / "com.busy/v"));
  EXPECT_FALSE(fs::exists(staging / "com.gone"));
}

TEST(Recovery, TouchesNothingWhenNothingWasInterrupted) {
  test::WinePrefix prefix;
  prefix.activate();
  // An installed extension without helper folders, so the recovery has nothing to settle.
  write_file(prefix.user_extensions() / "com.a/v", "1");
  recover_interrupted_installs();
  EXPECT_FALSE(fs::exists(prefix.roaming() / "KorvaleLauncher")) << "no folder is created";
  EXPECT_EQ(test::read_file(prefix.user_extensions() / "com.a/v"), "1");
}

}  // namespace
}  // namespace korvale
