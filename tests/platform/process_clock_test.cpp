#include "platform/process_clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace korvale::platform {
namespace {

using std::chrono::steady_clock;

// Taken while the program's statics are made, before main: after the process began.
const steady_clock::time_point g_before_main = steady_clock::now();

TEST(ProcessClock, CountsFromTheCreationOfTheProcess) {
  const auto since_start = time_since_process_start();
  const auto since_statics = steady_clock::now() - g_before_main;
  ASSERT_TRUE(since_start.has_value());
  // At least as long as the program has run since its statics, and not much longer: loading a
  // program takes well under a minute, so a value from another clock or another field (the
  // system's uptime, a size) falls outside.
  EXPECT_GE(*since_start, std::chrono::duration_cast<std::chrono::microseconds>(since_statics));
  EXPECT_LT(*since_start, since_statics + std::chrono::minutes(1));
}

}  // namespace
}  // namespace korvale::platform
