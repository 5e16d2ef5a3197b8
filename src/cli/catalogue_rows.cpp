/*
 * Joins three JSON records into the rows of a listing. catalogue_rows() indexes the installed
 * extensions by bundle id and the hosts by code, walks the catalogue in its own order while noting
 * the ids it meets, then adds a row for each indexed extension whose id was not among them.
 * Lookups go through field() and plugins_of(), which turn missing or misshapen input into null or
 * an empty list instead of throwing.
 */
#include "cli/catalogue_rows.h"

#include <map>
#include <set>
#include <string>

#include "app/plugin_status.h"

namespace korvale::cli {
namespace {

const Json& plugins_of(const Json& catalogue) {
  // Static because the function returns a reference: callers get either this empty array or the
  // one inside `catalogue`, without a copy.
  static const Json kNone = Json::array();
  if (!catalogue.is_object())
    return kNone;
  const auto it = catalogue.find("plugins");
  return it != catalogue.end() && it->is_array() ? *it : kNone;
}

Json field(const Json& record, std::string_view key) {
  if (!record.is_object())
    return nullptr;
  const auto it = record.find(key);
  return it == record.end() ? Json(nullptr) : *it;
}

// Host code to whether the host is installed; of two records with one code the later wins.
std::map<std::string, bool, std::less<>> hosts_present(const Json& hosts) {
  std::map<std::string, bool, std::less<>> present;
  if (!hosts.is_array())
    return present;
  for (const Json& host : hosts) {
    const Json id = field(host, "id");
    // A host without a text id is skipped. Comparing with a JSON true makes a missing or
    // non-boolean field count as not installed, where a typed read would throw.
    if (id.is_string())
      present[id.get<std::string>()] = field(host, "installed") == Json(true);
  }
  return present;
}

Json entry_row(const Json& entry, const InstalledIndex& installed,
               const std::map<std::string, bool, std::less<>>& present) {
  const PluginStatus status = plugin_status(entry, installed, nullptr);
  const Json host_app = field(entry, "hostApp");
  const auto host =
      host_app.is_string() ? present.find(host_app.get<std::string>()) : present.end();
  Json row = Json::object();
  row["bundleId"] = field(entry, "id");
  row["name"] = field(entry, "name");
  row["hostApp"] = host_app;
  row["installedVersion"] =
      status.installed_version ? Json(*status.installed_version) : Json(nullptr);
  row["latestVersion"] = field(entry, "latestVersion");
  row["status"] = status_kind_name(status.kind);
  // False for a host that is absent from the records as well as for one recorded as not installed.
  row["hostPresent"] = host != present.end() && host->second;
  return row;
}

Json uncatalogued_row(const std::string& bundle_id, const Json& record, std::string_view status) {
  const Json version = field(record, "version");
  const Json name = field(record, "name");
  Json row = Json::object();
  row["bundleId"] = bundle_id;
  row["name"] = name.is_string() ? name : Json(nullptr);
  row["hostApp"] = nullptr;
  // Shown as the page shows a version the manifest does not declare.
  row["installedVersion"] = version.is_string() ? version : Json("?");
  row["latestVersion"] = nullptr;
  row["status"] = status;
  row["hostPresent"] = nullptr;
  return row;
}

}  // namespace

std::vector<Json> catalogue_rows(const Json& catalogue, const Json& installed, const Json& hosts,
                                 bool installed_only) {
  const InstalledIndex index = index_installed(installed);
  const auto present = hosts_present(hosts);
  std::vector<Json> rows;
  std::set<std::string, std::less<>> catalogued;
  for (const Json& entry : plugins_of(catalogue)) {
    const Json id = field(entry, "id");
    if (!id.is_string())
      continue;
    catalogued.insert(id.get<std::string>());
    if (installed_only && !index.contains(id.get<std::string>()))
      continue;
    rows.push_back(entry_row(entry, index, present));
  }
  // The index is ordered by bundle id, which is the order these rows are listed in.
  for (const auto& [bundle_id, record] : index) {
    // A null catalogue yields no entries above, so each installed extension reaches this point and
    // gets the unavailable status.
    if (!catalogued.contains(bundle_id))
      rows.push_back(uncatalogued_row(
          bundle_id, record, catalogue.is_null() ? kCatalogueUnavailable : kNotInCatalogue));
  }
  return rows;
}

const Json* find_catalogue_entry(const Json& catalogue, std::string_view bundle_id) {
  // The result points into `catalogue`, so it is valid only as long as that document lives
  // unchanged.
  for (const Json& entry : plugins_of(catalogue)) {
    const Json id = field(entry, "id");
    if (id.is_string() && id.get_ref<const std::string&>() == bundle_id)
      return &entry;
  }
  return nullptr;
}

}  // namespace korvale::cli
