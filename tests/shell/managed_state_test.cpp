/*
 * Checks the store that keeps one shared object per type: manage returns false for a type already
 * held, and get returns a plain pointer, null before anything is stored.
 */
#include <gtest/gtest.h>

#include "install/install_state.h"
#include "shell/shell_builder.h"

namespace korvale::shell {
namespace {

TEST(ManagedState, HoldsOneValuePerTypeAndKeepsTheFirst) {
  ManagedState state;
  auto first = std::make_shared<InstallState>();
  EXPECT_EQ(state.get<InstallState>(), nullptr);
  EXPECT_TRUE(state.manage(first));
  EXPECT_FALSE(state.manage(std::make_shared<InstallState>()));
  EXPECT_EQ(state.get<InstallState>(), first.get());
  EXPECT_TRUE(state.manage(std::make_shared<int>(5)));
  EXPECT_EQ(*state.get<int>(), 5);
}

// The statement runs in a child process, so its abort leaves the test run alive.
TEST(ManagedStateDeathTest, ASecondInstallStateStopsStartUp) {
  EXPECT_DEATH(
      {
        ShellBuilder builder;
        builder.manage(std::make_shared<InstallState>());
        builder.manage(std::make_shared<InstallState>());
      },
      "already managed");
}

}  // namespace
}  // namespace korvale::shell
