/*
 * Checks the names by which hosts are exchanged as JSON, first through the plain parser and then
 * through the argument reader of a command. The second test also fixes the full error texts, so a
 * change of wording in the reader or in the list of spellings shows up here.
 */
#include <gtest/gtest.h>

#include "app/args.h"
#include "hosts/host_app.h"

namespace korvale {
namespace {

TEST(HostApp, WireSpellingsRoundTripExactlyAndCaseSensitively) {
  for (const HostApp host : kHostApps)
    EXPECT_EQ(parse_host_wire_name(host_wire_name(host)), host);
  EXPECT_EQ(parse_host_wire_name("afterEffects"), HostApp::kAfterEffects);
  // Case, surrounding spaces and other word styles are not forgiven; each gives no host.
  for (const char* text : {"Premiere", "aftereffects", "photoshop ", "", "after_effects"})
    EXPECT_EQ(parse_host_wire_name(text), std::nullopt) << text;
}

TEST(HostApp, HostArgumentDecodesBothFormsAndNamesTheExpectedSpellings) {
  struct Case {
    const char* args;
    std::optional<HostApp> host;
    const char* error;
  };
  // A host may be a string or a map with the name as its one key and null as the value. Any other
  // value under the name is an error, as is a number or a missing key.
  const Case cases[] = {
      {R"({"host":"premiere"})", HostApp::kPremiere, ""},
      {R"({"host":"afterEffects"})", HostApp::kAfterEffects, ""},
      {R"({"host":{"photoshop":null}})", HostApp::kPhotoshop, ""},
      {R"({"host":"Photoshop"})", std::nullopt,
       "invalid args `host` for command `launch_host_app`: unknown variant `Photoshop`, expected "
       "one of `premiere`, `afterEffects`, `photoshop`"},
      {R"({"host":{"premiere":1}})", std::nullopt,
       "invalid args `host` for command `launch_host_app`: invalid type: integer `1`, expected "
       "unit variant"},
      {R"({"host":3})", std::nullopt,
       "invalid args `host` for command `launch_host_app`: invalid type: integer `3`, expected "
       "string or map"},
      {R"({})", std::nullopt,
       "invalid args `host` for command `launch_host_app`: command launch_host_app missing "
       "required key host"},
  };
  for (const Case& c : cases) {
    auto host = ArgReader("launch_host_app", Json::parse(c.args)).required<HostApp>("host");
    // ASSERT stops the test here, since reading the value of a failed result, or the error of a
    // good one, would make no sense.
    if (c.host) {
      ASSERT_TRUE(host.ok()) << c.args << ": " << host.error().text();
      EXPECT_EQ(*host, *c.host) << c.args;
    } else {
      ASSERT_FALSE(host.ok()) << c.args;
      EXPECT_EQ(host.error().text(), c.error) << c.args;
    }
  }
}

}  // namespace
}  // namespace korvale
