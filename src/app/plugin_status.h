// The status of a catalogue entry, joined from the records the commands answer (the catalogue's
// entries, the installed extensions, the install progress events) exactly as the page joins them,
// so that every front end shows one status for one machine.
// Thread-safety: pure functions over the given JSON.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace korvale {

enum class StatusKind { kNotInstalled, kUpToDate, kUpdateAvailable, kInstalling };

struct PluginStatus {
  StatusKind kind = StatusKind::kNotInstalled;
  // kUpToDate and kUpdateAvailable: the installed version ("?" when the record has none).
  std::optional<std::string> installed_version{};
  // kUpdateAvailable: the catalogue's version.
  std::optional<std::string> latest_version{};
  // kInstalling: the latest progress record of the entry.
  std::optional<Json> progress{};
};

// "notInstalled", "upToDate", "updateAvailable" or "installing".
std::string_view status_kind_name(StatusKind kind);

// {"kind", …} with the fields of the kind, as the page holds it.
Json to_json(const PluginStatus& status);

// Installed records ({"bundleId", "version", …}) by bundle id; of two records with one id the
// later one wins.
using InstalledIndex = std::map<std::string, Json, std::less<>>;
InstalledIndex index_installed(const Json& installed);

// The status of the catalogue entry `entry` ({"id", "latestVersion", …}), first rule that applies:
// a progress record of the entry whose phase is not "done" means installing; an installed record
// is an update when the catalogue's version is a newer semantic version than the installed one
// (updater::parse_version()), and up to date otherwise (an installed version that is newer, equal,
// absent, empty or not a semantic version); otherwise not installed. `progress` maps bundle ids to
// progress records and may be null.
PluginStatus plugin_status(const Json& entry, const InstalledIndex& installed,
                           const Json& progress);

}  // namespace korvale
