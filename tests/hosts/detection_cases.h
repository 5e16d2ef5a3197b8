// Host detection cases as plain data: the registry keys and values to create under
// HKEY_LOCAL_MACHINE and the record detection must then give. Any registry backend can replay
// them: the Linux tests write them into a prefix's system.reg; keys are listed in the order in
// which the product key's enumeration must return them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hosts/host_app.h"
#include "hosts/host_detection.h"
#include "platform/registry.h"

namespace korvale::test {

struct FixtureValue {
  std::string name;
  platform::RegistryType type = platform::RegistryType::kSz;
  std::u16string text;       // for the text types; stored with one terminating NUL added
  std::uint32_t number = 0;  // for kDword
};

struct FixtureKey {
  std::string path;  // relative to HKEY_LOCAL_MACHINE
  std::vector<FixtureValue> values;
};

struct DetectionCase {
  const char* what;
  std::vector<FixtureKey> keys;
  HostApp host;
  // Nothing: the host is not installed.
  std::optional<std::string> version;
  std::optional<std::string> install_path;
};

// The cases; every one registers keys for `host` only, so the two other hosts must come out as
// not installed.
std::vector<DetectionCase> detection_cases();

// The record detection must give for `host` after `detection_case` is in the registry.
HostInfo expected_record(HostApp host, const DetectionCase& detection_case);

}  // namespace korvale::test
