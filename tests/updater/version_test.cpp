/*
 * Checks how version texts are parsed and how the results compare. The tests that expect valid
 * texts go through one helper that parses and reports a failure, while the rejection test calls
 * the parser directly. Together they pin both ends of the number range: 18446744073709551615 is
 * accepted and one more is refused.
 */
#include "updater/version.h"

#include <gtest/gtest.h>

namespace korvale::updater {
namespace {

Version v(const char* text) {
  auto version = parse_version(text);
  EXPECT_TRUE(version.has_value()) << text;
  // A failed parse is recorded without ending the test, so the caller still needs a value to
  // compare and gets a default one.
  return version.value_or(Version{});
}

TEST(Version, PrecedenceFollowsSemanticVersioning) {
  // Each entry is lower than the next one.
  const char* ascending[] = {"0.3.9",
                             "0.3.13-alpha",
                             "0.3.13-alpha.1",
                             "0.3.13-alpha.beta",
                             "0.3.13-beta",
                             "0.3.13-beta.2",
                             "0.3.13-beta.11",
                             "0.3.13-rc.1",
                             "0.3.13",
                             "0.3.14",
                             "0.4.0",
                             "0.10.0",
                             "1.0.0-0",
                             "1.0.0-1",
                             "1.0.0-a",
                             "1.0.0",
                             "18446744073709551615.0.0"};
  // Only neighbours are compared, in both directions, so a new entry must go at its exact place in
  // the order.
  for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
    EXPECT_LT(v(ascending[i]), v(ascending[i + 1])) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(v(ascending[i + 1]), v(ascending[i])) << ascending[i + 1] << " > " << ascending[i];
  }
}

TEST(Version, BuildMetadataAndLeadingVDoNotChangeTheVersion) {
  EXPECT_EQ(v("1.2.3+build.7"), v("1.2.3"));
  EXPECT_EQ(v("v1.2.3"), v("1.2.3"));
  EXPECT_EQ(v("1.2.3-rc.1+sha.5114f85"), v("1.2.3-rc.1"));
  EXPECT_EQ(v("1.2.3+build.7").build, "build.7");
}

TEST(Version, RejectsTextsThatAreNotSemanticVersions) {
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01",
                           "1.2.3-a..b", "1.2.3+", "1.2.3+a_b", " 1.2.3", "1.2.3 ", "a.b.c",
                           "1.-2.3", "18446744073709551616.0.0", "vv1.2.3", "V1.2.3"}) {
    EXPECT_FALSE(parse_version(text).has_value()) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace korvale::updater
