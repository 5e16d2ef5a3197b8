/*
 * Checks that a filter string parses into a level for each target, or is rejected as a whole.
 */
#include <gtest/gtest.h>

#include "app/logging.h"

namespace korvale::logging {
namespace {

TEST(LogFilter, DefaultFilterShowsLibraryDebugAndOthersInfo) {
  auto filter = Filter::parse(kDefaultFilter);
  ASSERT_TRUE(filter);
  EXPECT_EQ(filter->level_for("korvale_plugin_launcher_lib"), spdlog::level::debug);
  EXPECT_EQ(filter->level_for("webkit"), spdlog::level::info);
}

TEST(LogFilter, AnyDirectiveThatDoesNotParseRejectsTheWholeList) {
  // A bare level is a full list, and capitals are accepted. An unknown level, a space in the
  // target or an empty target is refused.
  EXPECT_TRUE(Filter::parse("warn"));
  EXPECT_TRUE(Filter::parse("info,foo=TRACE"));
  EXPECT_FALSE(Filter::parse("info,foo=loud"));
  EXPECT_FALSE(Filter::parse("a b=info"));
  EXPECT_FALSE(Filter::parse("=debug"));
}

}  // namespace
}  // namespace korvale::logging
