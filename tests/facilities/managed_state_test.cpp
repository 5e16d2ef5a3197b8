/*
 * Checks that the state holder keeps one value per type: a second value of a held type is refused
 * with false and the first pointer stays, while another type still fits.
 */
#include <gtest/gtest.h>

#include "facilities/managed_state.h"
#include "install/install_state.h"

namespace korvale::facilities {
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

}  // namespace
}  // namespace korvale::facilities
