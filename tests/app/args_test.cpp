/*
 * Checks how ArgReader turns JSON arguments into typed values or an exact error text.
 * decode_install() reads four keys in a fixed order and stops at the first failure, so a single
 * string tells how a whole row ended. The second test looks at the value itself, since the empty
 * success text cannot show whether an optional key came back empty.
 */
#include <gtest/gtest.h>

#include "app/args.h"

namespace korvale {
namespace {

struct DecodeCase {
  const char* args;
  const char* expected;  // the error text, or "" for success
};

// install_plugin's arguments, decoded in the order the command lists them.
std::string decode_install(const Json& args) {
  ArgReader reader("install_plugin", args);
  auto bundle = reader.required<std::string>("bundleId");
  // The early return fixes which error is seen: {} lacks both required keys but reports only
  // bundleId, while {"bundleId":"a"} passes here and fails at zxpUrl.
  if (!bundle)
    return bundle.error().text();
  auto url = reader.required<std::string>("zxpUrl");
  if (!url)
    return url.error().text();
  auto digest = reader.optional<std::string>("expectedSha256");
  if (!digest)
    return digest.error().text();
  auto scope = reader.optional<InstallScope>("scope");
  if (!scope)
    return scope.error().text();
  return "";
}

TEST(ArgReader, InstallArgumentsFailOnTheFirstBadKeyWithTheReaderText) {
  // Null passes for the optional keys but is a type error for bundleId, and the unknown key
  // "extra" is ignored. A scope may be a string or a map such as {"user":null}, and its case
  // matters: "system" passes, "System" does not.
  const DecodeCase cases[] = {
      {R"({"bundleId":"a","zxpUrl":"u"})", ""},
      {R"({"bundleId":"a","zxpUrl":"u","expectedSha256":null,"scope":null,"extra":5})", ""},
      {R"({"bundleId":"a","zxpUrl":"u","scope":"system"})", ""},
      {R"({"bundleId":"a","zxpUrl":"u","scope":{"user":null}})", ""},
      {R"({})",
       "invalid args `bundleId` for command `install_plugin`: command install_plugin missing "
       "required key bundleId"},
      {R"({"bundleId":"a"})",
       "invalid args `zxpUrl` for command `install_plugin`: command install_plugin missing "
       "required key zxpUrl"},
      {R"({"bundleId":5,"zxpUrl":"u"})",
       "invalid args `bundleId` for command `install_plugin`: invalid type: integer `5`, "
       "expected a string"},
      {R"({"bundleId":null,"zxpUrl":"u"})",
       "invalid args `bundleId` for command `install_plugin`: invalid type: null, expected a "
       "string"},
      {R"({"bundleId":"a","zxpUrl":["u"]})",
       "invalid args `zxpUrl` for command `install_plugin`: invalid type: sequence, expected a "
       "string"},
      {R"({"bundleId":"a","zxpUrl":"u","expectedSha256":true})",
       "invalid args `expectedSha256` for command `install_plugin`: invalid type: boolean "
       "`true`, expected a string"},
      {R"({"bundleId":"a","zxpUrl":"u","scope":"System"})",
       "invalid args `scope` for command `install_plugin`: unknown variant `System`, expected "
       "`user` or `system`"},
      {R"({"bundleId":"a","zxpUrl":"u","scope":1.5})",
       "invalid args `scope` for command `install_plugin`: invalid type: floating point `1.5`, "
       "expected string or map"},
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(decode_install(Json::parse(c.args)), c.expected) << c.args;
  }
}

TEST(ArgReader, AbsentAndNullScopeBothMeanNothingGiven) {
  for (const char* args : {R"({})", R"({"scope":null})"}) {
    auto scope =
        ArgReader("recommended_install_dir", Json::parse(args)).optional<InstallScope>("scope");
    // Must stop the test on failure, because the next line reads the value, which a failed result
    // does not have.
    ASSERT_TRUE(scope.ok());
    EXPECT_FALSE(scope->has_value()) << args;
  }
}

}  // namespace
}  // namespace korvale
