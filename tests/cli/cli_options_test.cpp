/*
 * Checks, without starting the program, how korvale's argument lists turn into options or usage
 * errors, how host names and targets are recognised, and how sizes, rates, times and tables are
 * written. The functions take plain values and return their result, so the tests share no state
 * and need no order. Argument lists are given without the program's name. The byte display test
 * alone needs something from outside: a case file under the folder named by KORVALE_SOURCE_DIR.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "cli/byte_display.h"
#include "cli/cli_options.h"
#include "cli/text_table.h"
#include "common/json.h"

namespace korvale::cli {
namespace {

TEST(CliOptions, ReadOptionsBeforeOrAfterTheCommand) {
  // Mixes both ways of giving a value, "--scope=system" and "--catalogue-url" with the next
  // argument. After "--" everything is a target, so "--odd.zxp" is not taken for an unknown
  // option.
  auto options = parse_cli_options({"--json", "install", "a.zxp", "--scope=system", "--quiet",
                                    "--catalogue-url", "http://x/m.json", "--", "--odd.zxp"});
  ASSERT_TRUE(options.ok()) << options.error().text();
  EXPECT_EQ(options->command, CliCommand::kInstall);
  EXPECT_EQ(options->targets, (std::vector<std::string>{"a.zxp", "--odd.zxp"}));
  EXPECT_EQ(options->scope, InstallScope::kSystem);
  EXPECT_TRUE(options->json);
  EXPECT_TRUE(options->quiet);
  EXPECT_EQ(options->catalogue_url, "http://x/m.json");

  EXPECT_EQ(parse_cli_options({"list", "--installed"})->installed_only, true);
  EXPECT_EQ(parse_cli_options({"update", "--all"})->all, true);
  // Help wins over the unknown command, which would otherwise be a usage error.
  EXPECT_EQ(parse_cli_options({"frob", "-h"})->command, CliCommand::kHelp);

  // Both words belong to the command, so "pkgs" is the only target left.
  auto catalogue = parse_cli_options(
      {"catalogue", "build", "pkgs", "--base-url=https://d/u", "--catalogue", "old.json"});
  ASSERT_TRUE(catalogue.ok()) << catalogue.error().text();
  EXPECT_EQ(catalogue->command, CliCommand::kCatalogueBuild);
  EXPECT_EQ(catalogue->targets, (std::vector<std::string>{"pkgs"}));
  EXPECT_EQ(catalogue->base_url, "https://d/u");
  EXPECT_EQ(catalogue->catalogue_file, "old.json");
  auto feed = parse_cli_options({"feed", "check", "latest.json", "--pubkey", "k.pub"});
  ASSERT_TRUE(feed.ok()) << feed.error().text();
  EXPECT_EQ(feed->command, CliCommand::kFeedCheck);
  EXPECT_EQ(feed->pubkey_file, "k.pub");
  EXPECT_EQ(parse_cli_options({"-V"})->command, CliCommand::kVersion);
}

TEST(CliOptions, UsageErrorsNameTheProblem) {
  // Each expected text is the whole message; the "korvale: " seen on standard error is not part of
  // it.
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"install", "--sha256"}, "--sha256 needs a value"},
      {{"list", "--json=yes"}, "--json takes no value"},
      {{"-x"}, "unknown option -x"},
      {{"remove"}, "remove needs at least one bundle id"},
      {{"update", "a", "--all"}, "update takes bundle ids or --all, not both"},
      {{"launch", "premiere", "photoshop"}, "launch needs one host, such as premiere"},
      {{"hosts", "--scope", "user"}, "hosts does not take --scope"},
      {{"catalogue", "build", "pkgs"}, "catalogue build needs --base-url"},
      {{"catalogue", "build", "--base-url", "u"},
       "catalogue build needs the folder of the packages"},
      {{"catalogue", "list"}, "unknown command catalogue list"},
      {{"feed", "check", "latest.json"}, "feed check needs --pubkey"},
      {{"feed", "check", "f", "--pubkey", "k", "--base-url", "u"},
       "feed check does not take --base-url"},
      {{"list", "--pubkey", "k"}, "list does not take --pubkey"},
  };
  for (const auto& [args, text] : cases) {
    auto options = parse_cli_options(args);
    // Asserted, since error() below is meaningful only for a failed parse.
    ASSERT_FALSE(options.ok()) << text;
    EXPECT_EQ(options.error().text(), text);
  }
}

TEST(CliOptions, HostsByCodeOrName) {
  // Case does not matter, and a code, a short name or the full product name leads to the same
  // host. Unknown and empty names give no host instead of a default.
  const std::pair<const char*, std::optional<HostApp>> cases[] = {
      {"premiere", HostApp::kPremiere},
      {"Premiere Pro", HostApp::kPremiere},
      {"adobe premiere pro", HostApp::kPremiere},
      {"afterEffects", HostApp::kAfterEffects},
      {"after-effects", HostApp::kAfterEffects},
      {"PHOTOSHOP", HostApp::kPhotoshop},
      {"illustrator", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, host] : cases)
    EXPECT_EQ(parse_host_name(text), host) << text;
}

TEST(CliOptions, TargetsAreAddressesFilesOrBundleIds) {
  // Here http and https make an address, a .zxp ending in any case or a slash of either kind makes
  // a file, and the rest is a bundle id. Dots alone do not make a file.
  EXPECT_EQ(classify_target("https://studio.example/x.zxp"), TargetKind::kAddress);
  EXPECT_EQ(classify_target("http://127.0.0.1/x"), TargetKind::kAddress);
  EXPECT_EQ(classify_target("tools.ZXP"), TargetKind::kFile);
  EXPECT_EQ(classify_target("./tools"), TargetKind::kFile);
  EXPECT_EQ(classify_target("C:\\pkg\\tools"), TargetKind::kFile);
  EXPECT_EQ(classify_target("com.korvale.cuts"), TargetKind::kBundleId);
}

// The page's own byte display cases, so both show one package the same.
TEST(ByteDisplay, ReadsAsThePageShowsIt) {
  const char* source = std::getenv("KORVALE_SOURCE_DIR");
  // Building a std::string from a null pointer is undefined, so the test stops here when the
  // variable is not set.
  ASSERT_NE(source, nullptr);
  std::ifstream file(std::string(source) + "/ui/src/state/shared-cases.json");
  const Json cases = Json::parse(file)["formatBytes"];
  // An empty list would let the loop below pass without comparing anything.
  ASSERT_FALSE(cases.empty());
  for (const Json& c : cases)
    EXPECT_EQ(format_bytes(c[0].get<std::uint64_t>()), c[1].get<std::string>()) << c.dump();
  // 1536 / 1024 is 1.5, shown rounded to a whole 2. For the durations, 125 s is 2 × 60 + 5 and
  // 3720 s is 3600 + 2 × 60, with the smaller unit padded to two digits.
  EXPECT_EQ(format_rate(1536.0), "2 KB/s");
  EXPECT_EQ(format_duration(std::chrono::seconds(7)), "7 s");
  EXPECT_EQ(format_duration(std::chrono::seconds(125)), "2 min 05 s");
  EXPECT_EQ(format_duration(std::chrono::seconds(3720)), "1 h 02 min");
}

TEST(TextTable, AlignsColumnsByCharacters) {
  // "Überblick" has 9 characters but 10 bytes in UTF-8, so counting bytes would shift the last
  // column. The first column is 7 wide for "long-id" plus two spaces, and an empty last cell
  // leaves no trailing spaces.
  EXPECT_EQ(format_table({{"ID", "NAME", "X"}, {"a", "Überblick", ""}, {"long-id", "b", "y"}}),
            "ID       NAME       X\n"
            "a        Überblick\n"
            "long-id  b          y\n");
}

}  // namespace
}  // namespace korvale::cli
