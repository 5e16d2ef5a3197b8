// hosts, list, launch and remove.
#include <map>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "cli/catalogue_rows.h"
#include "cli/session.h"
#include "cli/text_table.h"

namespace korvale::cli {
namespace {

// Callers read a field with a null default, so a missing key, a null and a value of another type
// all end up as the fallback.
std::string text_or(const Json& value, std::string_view fallback) {
  return value.is_string() ? value.get<std::string>() : std::string(fallback);
}

std::string status_words(const Json& status) {
  static const std::map<std::string, std::string, std::less<>> kWords = {
      {"notInstalled", "not installed"},
      {"upToDate", "up to date"},
      {"updateAvailable", "update available"},
      {std::string(kNotInCatalogue), "not in catalogue"},
      {std::string(kCatalogueUnavailable), "catalogue unavailable"},
  };
  const std::string kind = text_or(status, "");
  const auto it = kWords.find(kind);
  // A status without an entry is shown as its raw code rather than hidden, so a new one still
  // appears in the table.
  return it == kWords.end() ? kind : it->second;
}

// Host code to the name detection gives it ("Adobe Premiere Pro").
std::map<std::string, std::string, std::less<>> host_names(const Json& hosts) {
  std::map<std::string, std::string, std::less<>> names;
  for (const Json& host : hosts) {
    // Entries that are not objects or have no text id are skipped; if two share an id, the later
    // name wins.
    if (host.is_object() && host.value("id", Json()).is_string())
      names[host["id"].get<std::string>()] = text_or(host.value("displayName", Json()), "");
  }
  return names;
}

// With the code "afterEffects" and the name "Adobe After Effects", a host that is absent reads
// "Adobe After Effects (not installed)". Without a known name the code itself is shown, and a row
// that names no host gets "-".
std::string host_cell(const Json& row,
                      const std::map<std::string, std::string, std::less<>>& names) {
  if (!row["hostApp"].is_string())
    return "-";
  const std::string code = row["hostApp"].get<std::string>();
  const auto name = names.find(code);
  const std::string shown = name != names.end() && !name->second.empty() ? name->second : code;
  // Compared with a JSON true, so a null or any other value counts as absent.
  return row["hostPresent"] == Json(true) ? shown : shown + " (not installed)";
}

std::string list_table(const std::vector<Json>& rows, const Json& hosts) {
  const auto names = host_names(hosts);
  // The first row is the header; each row pushed below must keep its six columns in this order.
  std::vector<std::vector<std::string>> cells{
      {"BUNDLE ID", "NAME", "INSTALLED", "LATEST", "STATUS", "HOST"}};
  for (const Json& row : rows) {
    cells.push_back({text_or(row["bundleId"], "-"), text_or(row["name"], "-"),
                     text_or(row["installedVersion"], "-"), text_or(row["latestVersion"], "-"),
                     status_words(row["status"]), host_cell(row, names)});
  }
  return format_table(cells);
}

std::string hosts_table(const Json& hosts) {
  std::vector<std::vector<std::string>> cells{{"HOST", "CODE", "INSTALLED", "VERSION", "FOLDER"}};
  for (const Json& host : hosts) {
    // A host without this field counts as not installed.
    const bool installed = host.value("installed", false);
    cells.push_back({text_or(host.value("displayName", Json()), "-"),
                     text_or(host.value("id", Json()), "-"), installed ? "yes" : "no",
                     text_or(host.value("version", Json()), "-"),
                     text_or(host.value("installPath", Json()), "-")});
  }
  return format_table(cells);
}

}  // namespace

// Detection is the only call here; with --json its answer is printed unchanged, otherwise as a
// table.
int run_hosts(const Session& session) {
  auto hosts = session.call("detect_adobe_hosts", Json::object());
  if (!hosts) {
    session.fail("hosts", hosts.error().text());
    return session.exit_status(true);
  }
  if (session.options.json)
    session.print_json(*hosts);
  else
    session.print(hosts_table(*hosts));
  return session.exit_status(false);
}

// Makes all three calls before judging any, so that each failure is reported and not just the
// first. The rows are then joined by catalogue_rows() and printed as JSON or as a table.
int run_list(const Session& session) {
  auto hosts = session.call("detect_adobe_hosts", Json::object());
  auto installed = session.call("list_installed_plugins", Json::object());
  auto catalogue = session.call("fetch_manifest", Json::object());
  // What is installed is read from this computer: --installed lists it without the catalogue,
  // saying on standard error that the catalogue's columns are missing.
  const bool offline_ok = session.options.installed_only && hosts && installed;
  bool failed = false;
  for (const auto* answer : {&hosts, &installed, &catalogue}) {
    if (!*answer) {
      session.fail("list", answer->error().text());
      failed = true;
    }
  }
  // Past this point hosts and installed both hold values, which the dereferences below rely on.
  // Only the catalogue may still be missing, and only with --installed.
  if (failed && !offline_ok)
    return session.exit_status(true);
  // Null when the catalogue could not be fetched. The conditional makes a temporary, which this
  // reference keeps alive to the end of the function.
  const Json& known = catalogue ? *catalogue : Json();
  const auto rows = catalogue_rows(known, *installed, *hosts, session.options.installed_only);
  if (session.options.json)
    session.print_json(Json(rows));
  else
    session.print(list_table(rows, *hosts));
  // Reports no failure even when the catalogue was missing, since --installed got the list it
  // asked for.
  return session.exit_status(false);
}

int run_launch(const Session& session) {
  const std::string host(host_wire_name(session.options.host));
  auto launched = session.call("launch_host_app", {{"host", host}});
  // Written for a failed launch too, so a script gets a document either way. The outcome is
  // labelled with the target as it was typed, so at least one target must exist.
  if (session.options.json)
    session.print_json(outcome_json(session.options.targets.front(), launched));
  if (!launched) {
    session.fail("launch", launched.error().text());
    return session.exit_status(true);
  }
  session.say(fmt::format("Started {}", host_display_name(session.options.host)));
  return session.exit_status(false);
}

// Removes the targets one after the other: a failure is named and the next one still runs, and a
// single failure is enough to mark the whole command as failed.
int run_remove(const Session& session) {
  // Only to tell a removal from an extension that was not there; the removal decides by itself.
  std::set<std::string, std::less<>> present;
  if (auto installed = session.call("list_installed_plugins", Json::object())) {
    for (const Json& record : *installed)
      present.insert(text_or(record.value("bundleId", Json()), ""));
  }
  Json outcomes = Json::array();
  bool failed = false;
  for (const std::string& bundle_id : session.options.targets) {
    // Checked between targets, so a request that arrives during one removal lets it finish and
    // leaves the rest untouched. Targets not reached get no entry in the JSON document.
    if (session.interrupt.requested())
      break;
    Result<Json> removed = Json();
    {
      // No cancel action: a removal cannot be stopped halfway, and the guard only keeps a first
      // request from ending the program while it runs.
      const Interrupt::Guard guard(session.interrupt, nullptr);
      removed = session.call("uninstall_plugin", {{"bundleId", bundle_id}});
    }
    outcomes.push_back(outcome_json(bundle_id, removed));
    if (!removed) {
      session.fail(bundle_id, removed.error().text());
      failed = true;
    } else if (present.contains(bundle_id)) {
      // The removal also succeeds for an extension that was not there, so the list read beforehand
      // picks the wording.
      session.say(fmt::format("Removed {}", bundle_id));
    } else {
      session.say(fmt::format("{} was not installed", bundle_id));
    }
  }
  if (session.options.json)
    session.print_json(outcomes);
  return session.exit_status(failed);
}

}  // namespace korvale::cli
