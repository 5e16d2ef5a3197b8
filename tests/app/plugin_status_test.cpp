#include "app/plugin_status.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace korvale {
namespace {

// The page's status cases: one table keeps the page and the command line on one rule.
TEST(PluginStatus, FollowsThePagesRule) {
  const char* source = std::getenv("KORVALE_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::ifstream file(std::string(source) + "/ui/src/state/shared-cases.json");
  const Json shared = Json::parse(file);
  const Json& cases = shared["pluginStatus"];
  ASSERT_GE(cases.size(), 10u);
  for (const Json& c : cases) {
    SCOPED_TRACE(c["name"].get<std::string>());
    const InstalledIndex index = index_installed(c.value("installed", Json::array()));
    const PluginStatus status = plugin_status(shared["entry"], index, c.value("progress", Json()));
    EXPECT_EQ(to_json(status), c["expected"]);
  }
}

}  // namespace
}  // namespace korvale
