#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>

#include "install/entry_path.h"

namespace korvale {
namespace {

TEST(EntryName, KeepsOnlyNamesThatStayInsideTheFolder) {
  struct Case {
    std::string name;
    std::optional<std::string> relative;
  };
  const Case cases[] = {
      {"CSXS/manifest.xml", "CSXS/manifest.xml"},
      {"js\\main.js", "js/main.js"},
      {"./a//b/./c.txt", "a/b/c.txt"},
      {"a/../b.txt", "b.txt"},
      {"a/b/../../c.txt", "c.txt"},
      {"CSXS/", "CSXS"},
      {"..\\evil.txt", std::nullopt},
      {"../evil.txt", std::nullopt},
      {"a/../../evil.txt", std::nullopt},
      {"C:\\x.txt", std::nullopt},
      {"c:x.txt", std::nullopt},
      {"\\x.txt", std::nullopt},
      {"/etc/x.txt", std::nullopt},
      {"\\\\server\\share\\x.txt", std::nullopt},
      {"\\\\?\\C:\\x.txt", std::nullopt},
      {std::string("a\0b.txt", 7), std::nullopt},
      // A colon anywhere would let Windows resolve the rest against a drive or name a stream.
      {"a/C:/evil.txt", std::nullopt},
      {"a/c:evil.txt", std::nullopt},
      {"a\\C:\\evil.txt", std::nullopt},
      {"manifest.xml:hidden", std::nullopt},
  };
  for (const Case& c : cases) {
    auto relative = entry_relative_path(c.name);
    ASSERT_EQ(relative.has_value(), c.relative.has_value()) << c.name;
    if (relative) {
      EXPECT_EQ(relative->generic_string(), *c.relative) << c.name;
    }
  }
}

TEST(EntryName, BytesThatAreNotUtf8StillGiveAPathInsideTheFolder) {
  // Where paths are UTF-16 the bytes cannot be kept; converting them must neither throw nor
  // change the components.
  const auto relative = entry_relative_path("js/caf\xE9.js");
  ASSERT_TRUE(relative);
  EXPECT_FALSE(relative->has_root_path());
  EXPECT_EQ(std::distance(relative->begin(), relative->end()), 2);
  EXPECT_EQ(relative->begin()->generic_string(), "js");
}

}  // namespace
}  // namespace korvale
