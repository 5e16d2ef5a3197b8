/*
 * Runs host detection against registry hives written as text into a temporary Wine prefix, and
 * tests its version parsing and subkey enumeration directly. For the shared cases, hive_text
 * renders the keys, detection reads them back, and the records of all hosts are compared as JSON.
 * The prefix must be active and its hive written before detection is called. The enumeration tests
 * need no prefix, as they pass in a function that plays the registry.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "detection_cases.h"
#include "hosts/host_detection.h"
#include "support/wine_prefix.h"

namespace korvale {
namespace {

using platform::EnumStatus;
using platform::RegistryType;
using platform::SubkeyEntry;
using test::DetectionCase;
using test::WinePrefix;

// A name or text in the escaped form of a Wine hive.
std::string escape(std::u16string_view units) {
  std::string out;
  for (const char16_t unit : units) {
    if (unit == u'\\' || unit == u'"' || unit == u'[' || unit == u']') {
      out += '\\';
      out += static_cast<char>(unit);
    } else if (unit < 0x20) {
      // The octal form has a fixed width of three digits, so a digit that follows in the text
      // cannot be read as part of it: a line feed becomes \012.
      out += fmt::format("\\{:03o}", static_cast<unsigned>(unit));
    } else if (unit > 0x7e) {
      // Works per UTF-16 unit with four hex digits, so U+00E9 becomes \x00e9 and an unpaired
      // surrogate can be written too.
      out += fmt::format("\\x{:04x}", static_cast<unsigned>(unit));
    } else {
      out += static_cast<char>(unit);
    }
  }
  return out;
}

// Widens byte by byte, which is right for ASCII only; the key paths and value names of the cases
// keep to that.
std::u16string ascii(std::string_view text) {
  return {text.begin(), text.end()};
}

std::string hive_value(const test::FixtureValue& value) {
  const std::string name = "\"" + escape(ascii(value.name)) + "\"=";
  switch (value.type) {
    case RegistryType::kSz:
      return name + "\"" + escape(value.text) + "\"";
    case RegistryType::kExpandSz:
    case RegistryType::kMultiSz:
      return name + fmt::format("str({:x}):\"", static_cast<unsigned>(value.type)) +
             escape(value.text) + "\"";
    case RegistryType::kDword:
      return name + fmt::format("dword:{:08x}", value.number);
    default:
      // The other types get a type number and no data, which is enough for values that detection
      // must pass over.
      return name + fmt::format("hex({:x}):", static_cast<unsigned>(value.type));
  }
}

std::string hive_text(const DetectionCase& c) {
  std::string text;
  for (const test::FixtureKey& key : c.keys) {
    // Key paths need the same escaping as values: each backslash in the path is doubled inside the
    // brackets.
    std::string path = escape(ascii(key.path));
    text += "[" + path + "] 1767225600\n#time=1dc5a2b3c4d5e6f\n";
    for (const test::FixtureValue& value : key.values)
      text += hive_value(value) + "\n";
    text += "\n";
  }
  return text;
}

TEST(HostDetection, ReportsEveryHostInOrderFromTheRegistry) {
  WinePrefix prefix;
  prefix.activate();
  // One prefix serves all cases; the hive is written again before each detection.
  for (const DetectionCase& c : test::detection_cases()) {
    SCOPED_TRACE(c.what);
    prefix.write_system_reg(hive_text(c));
    // Comparing whole arrays checks the order of the hosts as well as each record, including the
    // hosts that must be absent.
    Json expected = Json::array();
    Json actual = Json::array();
    for (const HostApp host : kHostApps)
      expected.push_back(to_json(test::expected_record(host, c)));
    for (const HostInfo& info : detect_adobe_hosts())
      actual.push_back(to_json(info));
    EXPECT_EQ(actual, expected) << hive_text(c);
  }
}

TEST(HostDetection, WritesRecordsWithKeysInOrderAndNullsForAbsentValues) {
  WinePrefix prefix;
  prefix.activate();
  prefix.write_system_reg(
      "[Software\\\\Adobe\\\\Premiere Pro\\\\24.0] 1\n"
      "\"InstallPath\"=\"C:\\\\Program Files\\\\Adobe\\\\Adobe Premiere Pro 2024\\\\\"\n");
  // Compared as dumped text, not as parsed JSON, so that the order of the keys counts.
  EXPECT_EQ(
      to_json(detect_host(HostApp::kPremiere)).dump(),
      R"({"id":"premiere","displayName":"Adobe Premiere Pro","installed":true,)"
      R"("version":"24.0","installPath":"C:\\Program Files\\Adobe\\Adobe Premiere Pro 2024"})");
  EXPECT_EQ(to_json(detect_host(HostApp::kAfterEffects)).dump(),
            R"({"id":"afterEffects","displayName":"Adobe After Effects","installed":false,)"
            R"("version":null,"installPath":null})");
}

TEST(HostDetection, NoHiveMeansNothingIsInstalled) {
  WinePrefix prefix;
  prefix.activate();
  prefix.write_system_reg("[Software\\\\Adobe\\\\Photoshop\\\\25.0] 1\n");
  // Shows that the host is found while the hive exists, so the empty results below come from its
  // removal.
  EXPECT_TRUE(detect_host(HostApp::kPhotoshop).installed);
  prefix.remove_system_reg();
  for (const HostInfo& info : detect_adobe_hosts()) {
    EXPECT_FALSE(info.installed);
    EXPECT_EQ(info.version, std::nullopt);
    EXPECT_EQ(info.install_path, std::nullopt);
  }
}

TEST(HostDetection, VersionKeysTakeTheLeadingDigitsOfEachPieceThatFits) {
  // Pieces are split at dots and read in decimal up to the first non-digit; a piece with no
  // leading digits adds nothing. 4294967295 is the largest value that fits, so "4294967296.1"
  // keeps only the 1.
  const std::pair<const char*, std::vector<std::uint32_t>> cases[] = {
      {"24.0", {24, 0}},
      {"9.1beta", {9, 1}},
      {"13.0_x64", {13, 0}},
      {"1.x.2", {1, 2}},
      {"24..0.", {24, 0}},
      {"007.08", {7, 8}},
      {"4294967295.1", {4294967295u, 1}},
      {"4294967296.1", {1}},
      {"99999999999999999999999.3", {3}},
      {"CurrentVersion", {}},
  };
  for (const auto& [name, key] : cases)
    EXPECT_EQ(version_key(name), key) << name;
}

TEST(HostDetection, EnumerationSkipsFailingIndicesAndEndsAfterALongRunOfThem) {
  // Names at 0 and 2, a failure at 1, then every index fails, as when the key is deleted.
  std::uint32_t calls = 0;
  const auto deleted_midway = [&](std::uint32_t index) -> SubkeyEntry {
    ++calls;
    if (index == 0)
      return {EnumStatus::kOk, u"23.0"};
    if (index == 2)
      return {EnumStatus::kOk, u"24.0"};
    return {EnumStatus::kError, {}};
  };
  // The failure at index 1 must not end the walk, or 24.0 would be lost. This source never reports
  // kNoMoreItems, so the enumeration has to give up by itself; the bound on calls is loose on
  // purpose.
  EXPECT_EQ(version_subkey_names(deleted_midway), (std::vector<std::string>{"23.0", "24.0"}));
  EXPECT_LT(calls, 1000u);

  const auto mixed = [](std::uint32_t index) -> SubkeyEntry {
    switch (index) {
      case 0:
        return {EnumStatus::kOk, u"CurrentVersion"};
      case 1:
        return {EnumStatus::kOk, std::u16string(u"2\xdc00")};  // not valid UTF-16
      case 2:
        return {EnumStatus::kOk, u""};
      case 3:
        return {EnumStatus::kError, {}};
      case 4:
        return {EnumStatus::kOk, u"10.0"};
      default:
        return {EnumStatus::kNoMoreItems, {}};
    }
  };
  // The name without digits, the malformed one, the empty one and the failing index are all
  // skipped, and the walk still reaches index 4.
  EXPECT_EQ(version_subkey_names(mixed), std::vector<std::string>{"10.0"});
}

}  // namespace
}  // namespace korvale
