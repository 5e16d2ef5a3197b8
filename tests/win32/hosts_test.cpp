#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

#include "common/text.h"
#include "hosts/detection_cases.h"
#include "hosts/host_detection.h"
#include "hosts/host_launch.h"
#include "platform/platform.h"
#include "support/temp_dir.h"
#include "win32/child_watch.h"
#include "win32/registry_fixture.h"

namespace korvale {
namespace {

using platform::RegistryType;
using test::ChildWatch;
using test::DetectionCase;
using test::FixtureKey;
using test::FixtureValue;
using test::RegistryFixture;
using test::TempDir;

std::wstring wide(std::string_view ascii) {
  return {ascii.begin(), ascii.end()};
}

// The bytes the registry holds for a fixture value.
std::vector<std::uint8_t> value_bytes(const FixtureValue& value) {
  switch (value.type) {
    case RegistryType::kSz:
    case RegistryType::kExpandSz:
    case RegistryType::kMultiSz:
      return test::utf16_bytes(value.text + u'\0');
    case RegistryType::kDword: {
      std::vector<std::uint8_t> bytes(sizeof(value.number));
      std::memcpy(bytes.data(), &value.number, sizeof(value.number));
      return bytes;
    }
    default:
      return {};
  }
}

// Writes a case's keys into the registry; they go away with the returned fixtures. Each key's
// first two path components (SOFTWARE\Adobe, SOFTWARE\Other) are the root of one fixture.
std::vector<std::unique_ptr<RegistryFixture>> write_case(const DetectionCase& c) {
  std::map<std::string, RegistryFixture*> by_root;
  std::vector<std::unique_ptr<RegistryFixture>> fixtures;
  for (const FixtureKey& key : c.keys) {
    const size_t root_end = key.path.find('\\', key.path.find('\\') + 1);
    const std::string root = key.path.substr(0, root_end);
    const std::string rest = root_end == std::string::npos ? "" : key.path.substr(root_end + 1);
    if (!by_root.count(root)) {
      fixtures.push_back(std::make_unique<RegistryFixture>(wide(root)));
      by_root[root] = fixtures.back().get();
    }
    by_root[root]->add_key(wide(rest));
    for (const FixtureValue& value : key.values) {
      by_root[root]->set_value(wide(rest), wide(value.name), static_cast<std::uint32_t>(value.type),
                               value_bytes(value));
    }
  }
  return fixtures;
}

// The version subkeys of `product` in the order the case lists them.
std::vector<std::string> listed_versions(const DetectionCase& c, HostApp product) {
  const std::string prefix =
      "SOFTWARE\\Adobe\\" + std::string(host_registry_product_key(product)) + "\\";
  std::vector<std::string> names;
  for (const FixtureKey& key : c.keys) {
    if (key.path.rfind(prefix, 0) == 0)
      names.push_back(key.path.substr(prefix.size()));
  }
  return names;
}

// The registry returns subkeys sorted by name, not in the order they were created. A case that
// breaks a tie between equal version keys by an order the registry cannot give is left to the
// suites that replay the cases on a hand-written hive.
bool needs_another_enumeration_order(const DetectionCase& c) {
  const std::vector<std::string> listed = listed_versions(c, c.host);
  auto sorted = listed;
  std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    return _stricmp(a.c_str(), b.c_str()) < 0;
  });
  if (sorted == listed)
    return false;
  for (size_t i = 0; i < listed.size(); ++i) {
    for (size_t j = i + 1; j < listed.size(); ++j) {
      if (version_key(listed[i]) == version_key(listed[j]))
        return true;
    }
  }
  return false;
}

TEST(HostDetection, ReadsEveryCaseFromTheRegistry) {
  int replayed = 0;
  for (const DetectionCase& c : test::detection_cases()) {
    SCOPED_TRACE(c.what);
    if (needs_another_enumeration_order(c))
      continue;
    const auto fixtures = write_case(c);
    std::vector<HostInfo> expected;
    for (const HostApp host : kHostApps)
      expected.push_back(test::expected_record(host, c));
    const std::vector<HostInfo> actual = detect_adobe_hosts();
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
      EXPECT_EQ(to_json(actual[i]), to_json(expected[i]));
    ++replayed;
  }
  EXPECT_GT(replayed, 0);
}

// Closes a key to everyone by giving it an empty access list, and opens it again (through its
// owner's right to change the list) when the value goes away, so that the fixture can remove it.
class ClosedKey {
 public:
  explicit ClosedKey(const wchar_t* path) : path_(path) { ok_ = set_access_list(&empty_); }
  ~ClosedKey() { set_access_list(nullptr); }
  ClosedKey(const ClosedKey&) = delete;
  ClosedKey& operator=(const ClosedKey&) = delete;
  bool ok() const { return ok_; }

 private:
  // A null list grants everything; an empty one refuses everything.
  bool set_access_list(ACL* list) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path_, 0, WRITE_DAC, &key) != ERROR_SUCCESS)
      return false;
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    if (list != nullptr)
      InitializeAcl(list, sizeof(ACL), ACL_REVISION);
    SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE);
    const bool set =
        RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor) == ERROR_SUCCESS;
    RegCloseKey(key);
    return set;
  }

  const wchar_t* path_;
  ACL empty_;
  bool ok_ = false;
};

TEST(HostDetection, AnUnreadableHighestVersionMeansNotInstalled) {
  RegistryFixture adobe(L"SOFTWARE\\Adobe");
  adobe.set_text(L"Photoshop\\24.0", L"InstallPath", L"C:\\PS24");
  adobe.set_text(L"Photoshop\\25.0", L"InstallPath", L"C:\\PS25");
  ASSERT_EQ(detect_host(HostApp::kPhotoshop).version, "25.0");

  ClosedKey closed(L"SOFTWARE\\Adobe\\Photoshop\\25.0");
  ASSERT_TRUE(closed.ok());
  if (platform::RegistryKey::open_local_machine("SOFTWARE\\Adobe\\Photoshop\\25.0"))
    GTEST_SKIP() << "this system does not enforce registry access lists";
  const HostInfo info = detect_host(HostApp::kPhotoshop);
  EXPECT_FALSE(info.installed) << "no lower version is tried";
  EXPECT_EQ(info.version, std::nullopt);
}

class HostLaunch : public testing::Test {
 protected:
  // Registers `host` with one path value under the version 24.0.
  void register_host(HostApp host, const wchar_t* value_name, const std::string& path) {
    const std::wstring product = wide(host_registry_product_key(host));
    const std::wstring wide_path(path.begin(), path.end());
    adobe_.set_text(product + L"\\24.0", value_name, wide_path);
  }

  // Puts the stand-in host at `relative` under the install folder.
  std::filesystem::path install_stand_in(const std::filesystem::path& folder,
                                         const std::string& relative) {
    const auto executable = platform::native_path(path_text(folder) + "\\" + relative);
    std::filesystem::create_directories(executable.parent_path());
    std::filesystem::copy_file(ChildWatch::program(), executable);
    return executable;
  }

  TempDir temp_;
  RegistryFixture adobe_{L"SOFTWARE\\Adobe"};
};

TEST_F(HostLaunch, StartsTheRegisteredHostAndReturnsWhileItRuns) {
  // After Effects registered through its plug-in folder: the install folder is two levels up
  // and the program sits in its Support Files folder.
  const auto install = temp_ / "Adobe After Effects 2024";
  install_stand_in(install, "Support Files\\AfterFX.exe");
  register_host(HostApp::kAfterEffects, L"PluginInstallPath",
                path_text(install) + "\\Plug-ins\\Common");

  ChildWatch child(temp_ / "report");
  const Result<void> launched = launch_host_app(HostApp::kAfterEffects);
  ASSERT_TRUE(launched.ok()) << launched.error().text();
  ASSERT_TRUE(child.wait_started()) << child.diagnosis();
  EXPECT_TRUE(child.running());
  EXPECT_EQ(child.report().argc, 1);
  EXPECT_TRUE(child.release());
}

TEST_F(HostLaunch, FailsWithTheHostsText) {
  const auto install = temp_ / "Adobe Photoshop 2024";
  std::filesystem::create_directories(install);
  register_host(HostApp::kPhotoshop, L"InstallPath", path_text(install) + "\\");
  const std::string executable = path_text(install) + "\\Photoshop.exe";

  const Result<void> not_installed = launch_host_app(HostApp::kPremiere);
  ASSERT_FALSE(not_installed.ok());
  EXPECT_EQ(not_installed.error().text(), "Adobe Premiere Pro is not installed on this machine");

  const Result<void> missing = launch_host_app(HostApp::kPhotoshop);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "Adobe Photoshop executable not found at " + executable);

  test::write_file(platform::native_path(executable), "not a program");
  const Result<void> broken = launch_host_app(HostApp::kPhotoshop);
  ASSERT_FALSE(broken.ok());
  // The system's text names the program in place of its placeholder.
  std::string reason = platform::system_error_text(ERROR_BAD_EXE_FORMAT);
  reason.replace(reason.find("%1"), 2, executable);
  EXPECT_EQ(broken.error().text(), "failed to launch Adobe Photoshop: " + reason);
}

}  // namespace
}  // namespace korvale
