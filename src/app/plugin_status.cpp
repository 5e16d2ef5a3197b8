/*
 * Works out whether a catalogue entry is not installed, up to date, updatable or being installed.
 * The installed list is first indexed by bundle id; plugin_status() then combines that index with
 * the entry and the progress records, and to_json() writes the result for the page. Fields that
 * are missing or not text are treated as absent, not as errors.
 */
#include "app/plugin_status.h"

#include "updater/version.h"

namespace korvale {
namespace {

// The result points into `record`, so it is valid only while that record lives unchanged.
const std::string* text_field(const Json& record, std::string_view key) {
  if (!record.is_object())
    return nullptr;
  const auto it = record.find(key);
  if (it == record.end() || !it->is_string())
    return nullptr;
  return &it->get_ref<const std::string&>();
}

// The running install of `bundle_id`: its progress record when the phase is not "done".
const Json* running_install(const Json& progress, const std::string& bundle_id) {
  if (!progress.is_object())
    return nullptr;
  const auto it = progress.find(bundle_id);
  if (it == progress.end())
    return nullptr;
  const std::string* phase = text_field(*it, "phase");
  // A record without a text "phase" counts as still running; only "done" ends it.
  return phase != nullptr && *phase == "done" ? nullptr : &*it;
}

// Whether `latest` is a newer semantic version than `installed`. Versions that are not both
// semantic versions are never an update: the launcher cannot tell which one is newer, and offering
// the catalogue's could install an older extension.
bool is_newer(const std::string& latest, const std::string& installed) {
  const auto latest_version = updater::parse_version(latest);
  const auto installed_version = updater::parse_version(installed);
  return latest_version && installed_version && *latest_version > *installed_version;
}

}  // namespace

std::string_view status_kind_name(StatusKind kind) {
  switch (kind) {
    case StatusKind::kNotInstalled:
      return "notInstalled";
    case StatusKind::kUpToDate:
      return "upToDate";
    case StatusKind::kUpdateAvailable:
      return "updateAvailable";
    case StatusKind::kInstalling:
      return "installing";
  }
  // Reached only by a value outside the enum. With no default case, the compiler can warn when a
  // new kind is not handled.
  return "notInstalled";
}

// Fields without a value are left out of the object, not written as null.
Json to_json(const PluginStatus& status) {
  Json record = Json::object();
  record["kind"] = status_kind_name(status.kind);
  if (status.installed_version)
    record["installedVersion"] = *status.installed_version;
  if (status.latest_version)
    record["latestVersion"] = *status.latest_version;
  if (status.progress)
    record["progress"] = *status.progress;
  return record;
}

InstalledIndex index_installed(const Json& installed) {
  InstalledIndex index;
  if (!installed.is_array())
    return index;
  for (const Json& record : installed) {
    // Records without a text "bundleId" are skipped, and the last of several with the same id
    // wins.
    if (const std::string* id = text_field(record, "bundleId"))
      index.insert_or_assign(*id, record);
  }
  return index;
}

PluginStatus plugin_status(const Json& entry, const InstalledIndex& installed,
                           const Json& progress) {
  const std::string* id = text_field(entry, "id");
  if (id == nullptr)
    return {};
  // Checked before the installed copy, so reinstalling or updating a plugin shows its progress and
  // not its old version.
  if (const Json* running = running_install(progress, *id))
    return {.kind = StatusKind::kInstalling, .progress = *running};
  const auto record = installed.find(*id);
  if (record == installed.end())
    return {};
  const std::string* version = text_field(record->second, "version");
  const std::string* latest = text_field(entry, "latestVersion");
  const std::string latest_version = latest != nullptr ? *latest : std::string();
  // With "1.2.0" installed and "1.3.0" in the catalogue this reports an update carrying both
  // versions; an equal or older catalogue version falls through to up to date.
  if (version != nullptr && is_newer(latest_version, *version)) {
    return {.kind = StatusKind::kUpdateAvailable,
            .installed_version = *version,
            .latest_version = latest_version};
  }
  // An installed record without a text version lands here too and shows "?", since there is
  // nothing to compare.
  return {.kind = StatusKind::kUpToDate,
          .installed_version = version != nullptr ? *version : std::string("?")};
}

}  // namespace korvale
