/*
 * Checks how the host list of an extension manifest is read and how it is compared with the
 * programs found on a computer. read_host_list turns the XML into requirements with a code and
 * version bounds, and host_fit_warnings compares those with a list of HostInfo. The second test
 * runs both in that order, from manifest text to finished sentences.
 */
#include "install/host_fit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvale {
namespace {

using ::testing::ElementsAreArray;

// The version decides everything else: without one the host counts as not installed and has no
// path.
HostInfo host(HostApp id, std::optional<std::string> version) {
  return {.id = id,
          .display_name = std::string(host_display_name(id)),
          .installed = version.has_value(),
          .version = version,
          .install_path = version ? std::optional<std::string>("C:\\Adobe") : std::nullopt};
}

std::string manifest(std::string_view hosts) {
  return "<?xml version=\"1.0\"?><ExtensionManifest "
         "ExtensionBundleId=\"com.x\"><ExecutionEnvironment>"
         "<HostList>" +
         std::string(hosts) + "</HostList></ExecutionEnvironment></ExtensionManifest>";
}

TEST(HostFitTest, ReadsCodesAndVersionRanges) {
  // The x in the raw string delimiter is needed because a version such as "(24.0, 26.0)" is
  // followed by a quote, and )" would end a plain raw string.
  auto list = read_host_list(
      manifest(R"x(<Host Name="PPRO" Version="[22.0,99.9]"/><Host Name="AEFT" Version="23.0"/>)x"
               R"x(<Host Name="PHXS" Version="(24.0, 26.0)"/><Host Name="ILST"/>)x"));
  // The fields are code, lower bound, whether it is included, upper bound, whether it is included.
  // A bare "23.0" is a minimum without a maximum; round brackets exclude their bound.
  EXPECT_THAT(list, ElementsAreArray({
                        HostRequirement{"PPRO", "22.0", true, "99.9", true},
                        HostRequirement{"AEFT", "23.0", true, std::nullopt, true},
                        HostRequirement{"PHXS", "24.0", false, "26.0", false},
                        HostRequirement{"ILST", std::nullopt, true, std::nullopt, true},
                    }));
  EXPECT_TRUE(read_host_list("<ExtensionManifest/>").empty());
}

TEST(HostFitTest, WarnsInPlainWordsOnlyWhenNoDetectedHostFits) {
  const std::vector<HostInfo> machine = {host(HostApp::kPremiere, "22.1"),
                                         host(HostApp::kAfterEffects, std::nullopt),
                                         host(HostApp::kPhotoshop, "25.0")};
  struct Case {
    const char* hosts;
    std::vector<std::string> warnings;
  };
  // One fitting host silences the warnings for all others: After Effects is missing, but Photoshop
  // 25.0 lies within [24.0,25.9], so nothing is said. If none fits, each listed host gets its
  // sentence, which names the bound that failed. The version 22.1 satisfies a minimum of "22" and
  // fails "(22.1,99.9]", which excludes 22.1 itself. An empty list asks for nothing and gives no
  // warning.
  const Case cases[] = {
      {R"x(<Host Name="PPRO" Version="[22.0,99.9]"/>)x", {}},
      {R"x(<Host Name="PPRO" Version="22.1"/>)x", {}},
      {R"x(<Host Name="PPRO" Version="22"/>)x", {}},
      {R"x(<Host Name="PPRO" Version="[23.0,99.9]"/>)x",
       {"needs Adobe Premiere Pro 23.0 or later; this computer has 22.1"}},
      {R"x(<Host Name="PPRO" Version="23.0"/>)x",
       {"needs Adobe Premiere Pro 23.0 or later; this computer has 22.1"}},
      {R"x(<Host Name="PPRO" Version="(22.1,99.9]"/>)x",
       {"needs Adobe Premiere Pro later than 22.1; this computer has 22.1"}},
      {R"x(<Host Name="PPRO" Version="[21.0,22.1)"/>)x",
       {"needs Adobe Premiere Pro earlier than 22.1; this computer has 22.1"}},
      {R"x(<Host Name="PPRO" Version="[,22.0]"/>)x",
       {"needs Adobe Premiere Pro 22.0 or earlier; this computer has 22.1"}},
      {R"x(<Host Name="AEFT" Version="[18.0,99.9]"/>)x",
       {"needs Adobe After Effects, which is not installed"}},
      {R"x(<Host Name="AEFT" Version="18.0"/><Host Name="PHSP" Version="[24.0,25.9]"/>)x", {}},
      {R"x(<Host Name="AEFT" Version="18.0"/><Host Name="PHXS" Version="26.0"/>)x",
       {"needs Adobe After Effects, which is not installed",
        "needs Adobe Photoshop 26.0 or later; this computer has 25.0"}},
      {R"x(<Host Name="ILST" Version="[25.0,99.9]"/>)x",
       {"needs ILST, which this launcher does not look for"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hosts);
    EXPECT_THAT(host_fit_warnings(read_host_list(manifest(c.hosts)), machine),
                ElementsAreArray(c.warnings));
  }
}

}  // namespace
}  // namespace korvale
