/*
 * Builds the table of registry contents with the answer host detection must give for each, using
 * small helpers that assemble a key and its values. The cases pin down how a version subkey is
 * chosen, which value supplies the path and how its raw text is cleaned. expected_record then
 * turns a case into the full record for any one host, so a test can compare all hosts after
 * writing a case once. Key order inside a case is part of the data, because equal versions are
 * settled by enumeration order.
 */
#include "detection_cases.h"

namespace korvale::test {
namespace {

using namespace std::literals;
using platform::RegistryType;

constexpr const char* kPremiere = "SOFTWARE\\Adobe\\Premiere Pro";
constexpr const char* kAfterEffects = "SOFTWARE\\Adobe\\After Effects";
constexpr const char* kPhotoshop = "SOFTWARE\\Adobe\\Photoshop";

std::string under(const char* product, const char* subkey) {
  return std::string(product) + "\\" + subkey;
}

FixtureValue text(std::string name, std::u16string value) {
  // The fields follow the order of FixtureValue; `number` keeps its default, as only a kDword
  // value uses it.
  return {std::move(name), RegistryType::kSz, std::move(value)};
}

// A version subkey holding only "InstallPath".
FixtureKey version(const char* product, const char* name, std::u16string path) {
  return {under(product, name), {text("InstallPath", std::move(path))}};
}

}  // namespace

std::vector<DetectionCase> detection_cases() {
  // Kept without a trailing backslash, so each case appends exactly the separators and sub-folders
  // it wants to test.
  const std::u16string pr2024 = u"C:\\Program Files\\Adobe\\Adobe Premiere Pro 2024";
  return {
      {"no Adobe key at all", {{"SOFTWARE\\Other", {}}}, HostApp::kPremiere, {}, {}},
      {"an Adobe key without the product",
       {{"SOFTWARE\\Adobe\\Lightroom\\13.0", {}}},
       HostApp::kPhotoshop,
       {},
       {}},
      {"the highest numeric subkey wins over CurrentVersion",
       {version(kPremiere, "23.0", u"C:\\PR23"),
        version(kPremiere, "24.0", u"C:\\PR24"),
        {under(kPremiere, "CurrentVersion"), {text("InstallPath", u"C:\\Current")}}},
       HostApp::kPremiere,
       "24.0",
       "C:\\PR24"},
      {"versions compare by number, not by text",
       {version(kAfterEffects, "9.0", u"C:\\AE9"), version(kAfterEffects, "10.0", u"C:\\AE10")},
       HostApp::kAfterEffects,
       "10.0",
       "C:\\AE10"},
      {"a longer version with an equal start ranks higher",
       {version(kPremiere, "24.0.1", u"C:\\PR2401"), version(kPremiere, "24.0", u"C:\\PR240")},
       HostApp::kPremiere,
       "24.0.1",
       "C:\\PR2401"},
      {"equal version keys: the first enumerated wins",
       {version(kPremiere, "24.0", u"C:\\Release"), version(kPremiere, "24.0 beta", u"C:\\Beta")},
       HostApp::kPremiere,
       "24.0",
       "C:\\Release"},
      {"equal version keys in the other order",
       {version(kPremiere, "24.0 beta", u"C:\\Beta"), version(kPremiere, "24.0", u"C:\\Release")},
       HostApp::kPremiere,
       "24.0 beta",
       "C:\\Beta"},
      {"an overflowing piece is skipped, later pieces still count",
       {version(kPhotoshop, "25.2", u"C:\\A"), version(kPhotoshop, "25.4294967296.3", u"C:\\B")},
       HostApp::kPhotoshop,
       "25.4294967296.3",
       "C:\\B"},
      {"only names starting with letters",
       {version(kPhotoshop, "CurrentVersion", u"C:\\PS"), version(kPhotoshop, "v25.0", u"C:\\PS")},
       HostApp::kPhotoshop,
       {},
       {}},
      {"an empty InstallPath falls through; trailing backslashes go",
       {{under(kPremiere, "24.0"),
         {text("InstallPath", u""), text("ApplicationPath", pr2024 + u"\\")}}},
       HostApp::kPremiere,
       "24.0",
       "C:\\Program Files\\Adobe\\Adobe Premiere Pro 2024"},
      {"a plug-in folder leads back to the install folder",
       {{under(kPremiere, "24.0"), {text("PluginInstallPath", pr2024 + u"\\Plug-ins\\Common")}}},
       HostApp::kPremiere,
       "24.0",
       "C:\\Program Files\\Adobe\\Adobe Premiere Pro 2024"},
      {"sub-folder names match case-sensitively",
       {{under(kPremiere, "24.0"), {text("PluginInstallPath", pr2024 + u"\\plug-ins\\common")}}},
       HostApp::kPremiere,
       "24.0",
       "C:\\Program Files\\Adobe\\Adobe Premiere Pro 2024\\plug-ins\\common"},
      {"only one sub-folder is removed",
       {{under(kPremiere, "24.0"), {text("InstallPath", pr2024 + u"\\Settings\\Plug-ins\\")}}},
       HostApp::kPremiere,
       "24.0",
       "C:\\Program Files\\Adobe\\Adobe Premiere Pro 2024\\Settings"},
      {"sub-folders are not removed again",
       {{under(kPremiere, "24.0"),
         {text("InstallPath", pr2024 + u"\\Settings\\Plug-ins\\Common")}}},
       HostApp::kPremiere,
       "24.0",
       "C:\\Program Files\\Adobe\\Adobe Premiere Pro 2024\\Settings"},
      {"trailing backslashes are not removed after the sub-folder",
       {{under(kPremiere, "24.0"), {text("InstallPath", u"C:\\PR\\\\Plug-ins\\")}}},
       HostApp::kPremiere,
       "24.0",
       "C:\\PR\\"},
      {"the last value name and its sub-folder",
       {{under(kPremiere, "24.0"),
         {{"InstallPath", RegistryType::kBinary, u"", 0},
          text("SequencePresetsPath", pr2024 + u"\\Settings\\SequencePresets")}}},
       HostApp::kPremiere,
       "24.0",
       "C:\\Program Files\\Adobe\\Adobe Premiere Pro 2024"},
      {"a value of backslashes only is found and gives the empty path",
       {{under(kPremiere, "24.0"),
         {text("InstallPath", u"\\\\\\"), text("ApplicationPath", pr2024)}}},
       HostApp::kPremiere,
       "24.0",
       ""},
      {"a number is no path",
       {{under(kAfterEffects, "24.0"),
         {{"InstallPath", RegistryType::kDword, u"", 1},
          text("ApplicationPath", u"C:\\Program Files\\Adobe\\Adobe After Effects 2024")}}},
       HostApp::kAfterEffects,
       "24.0",
       "C:\\Program Files\\Adobe\\Adobe After Effects 2024"},
      {"a version key without values is installed with an empty path",
       {{under(kPhotoshop, "25.0"), {}}},
       HostApp::kPhotoshop,
       "25.0",
       ""},
      {"a multi-string joins its strings with line feeds",
       {{under(kPhotoshop, "25.0"),
         {{"InstallPath", RegistryType::kMultiSz, std::u16string(u"C:\\PS\0D:\\PS\0"sv)}}}},
       HostApp::kPhotoshop,
       "25.0",
       "C:\\PS\nD:\\PS"},
      {"an expandable text is taken as written",
       {{under(kPhotoshop, "25.0"),
         {{"InstallPath", RegistryType::kExpandSz, u"%ProgramFiles%\\Adobe\\Photoshop 2024"}}}},
       HostApp::kPhotoshop,
       "25.0",
       "%ProgramFiles%\\Adobe\\Photoshop 2024"},
      {"extra trailing NULs are dropped, an unpaired surrogate becomes U+FFFD",
       {{under(kPhotoshop, "25.0"),
         {text("InstallPath", std::u16string(u"C:\\Caf\u00e9\xd800\0\0"sv))}}},
       HostApp::kPhotoshop,
       "25.0",
       "C:\\Caf\u00e9\uFFFD"},
  };
}

// The id and display name are filled in for every host. The rest stays at the defaults of HostInfo
// unless this is the host the case is about and the case expects a version, so the same call also
// yields the "not installed" records.
HostInfo expected_record(HostApp host, const DetectionCase& detection_case) {
  HostInfo info;
  info.id = host;
  info.display_name = host_display_name(host);
  if (host == detection_case.host && detection_case.version) {
    info.installed = true;
    info.version = detection_case.version;
    // Copied as an optional, so an expected path of "" stays present and is not confused with an
    // absent one.
    info.install_path = detection_case.install_path;
  }
  return info;
}

}  // namespace korvale::test
