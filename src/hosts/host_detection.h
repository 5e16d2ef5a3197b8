// Detection of the installed Adobe hosts from the machine registry, under
// HKEY_LOCAL_MACHINE\SOFTWARE\Adobe\<product key>\<version>. Detection only reads, keeps nothing
// between calls and never fails: every registry failure turns into "not installed" or an empty
// install path. Thread-safety: every function may be called from any thread; calls are independent.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "hosts/host_app.h"
#include "platform/registry.h"

namespace korvale {

struct HostInfo {
  HostApp id = HostApp::kPremiere;
  std::string display_name;
  bool installed = false;
  // The chosen version subkey's name as stored; nothing when not installed.
  std::optional<std::string> version;
  // The install folder after normalisation; nothing when not installed, the empty text when
  // installed but no registry value named a folder.
  std::optional<std::string> install_path;

  friend bool operator==(const HostInfo&, const HostInfo&) = default;
};

// {"id", "displayName", "installed", "version", "installPath"} in this order; absent values are
// written as null.
Json to_json(const HostInfo& info);

// The host's detection record, read afresh from the registry.
HostInfo detect_host(HostApp host);

// The records of all hosts, in the order of kHostApps.
std::vector<HostInfo> detect_adobe_hosts();

// --- Building blocks of detect_host, exposed for their own tests. ---

// The numbers by which version subkey names are ordered: the leading digits of each "."-separated
// piece that has them and fits 32 bits ("9.1beta" → 9, 1; "1.x.2" → 1, 2).
std::vector<std::uint32_t> version_key(std::string_view name);

// The names, in enumeration order, of the subkeys that `subkey_at` yields for the indices 0, 1, …
// that start with an ASCII digit. Indices that fail or whose name is not valid UTF-16 are skipped;
// the enumeration ends at the last item or after a long run of failing indices (as when the key
// is deleted while it is read).
std::vector<std::string> version_subkey_names(
    const std::function<platform::SubkeyEntry(std::uint32_t)>& subkey_at);

}  // namespace korvale
