/*
 * Checks that giving ShellBuilder a second object of one type ends the process with "already
 * managed" on standard error.
 */
#include <gtest/gtest.h>

#include "install/install_state.h"
#include "shell/shell_builder.h"

namespace korvale::shell {
namespace {

TEST(ShellBuilderDeathTest, ASecondInstallStateStopsStartUp) {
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
