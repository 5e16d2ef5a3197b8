// install and update: each target becomes the arguments of the core's install_plugin command,
// run one after the other; a failure is named and the next target still runs.
#include <atomic>
#include <filesystem>
#include <optional>
#include <random>
#include <system_error>

#include <fmt/format.h>

#include "app/plugin_status.h"
#include "cli/catalogue_rows.h"
#include "cli/fetched_package.h"
#include "cli/session.h"
#include "common/text.h"
#include "install/folders.h"
#include "install/package_download.h"
#include "install/package_file.h"
#include "updater/version.h"

namespace korvale::cli {
namespace {

namespace fs = std::filesystem;

// What one target installs: the install_plugin arguments, and how its progress reads.
struct Plan {
  std::string bundle_id;
  Json args;
  bool local_file = false;
};

// The catalogue, fetched once and only when a target needs it.
class Catalogue {
 public:
  explicit Catalogue(const Session& session) : session_(session) {}
  const Result<Json>& get() {
    if (!catalogue_)
      catalogue_.emplace(session_.call("fetch_manifest", Json::object()));
    return *catalogue_;
  }

 private:
  const Session& session_;
  std::optional<Result<Json>> catalogue_;
};

std::string_view scope_name(InstallScope scope) {
  return scope == InstallScope::kUser ? "user" : "system";
}

Json digest_argument(const Session& session, const Json* entry) {
  if (session.options.sha256)
    return *session.options.sha256;
  return entry != nullptr ? entry->value("sha256", Json()) : Json();
}

Result<Plan> plan_from_catalogue(const Session& session, Catalogue& catalogue,
                                 const std::string& bundle_id, InstallScope scope) {
  const Result<Json>& fetched = catalogue.get();
  if (!fetched)
    return fetched.error();
  const Json* entry = find_catalogue_entry(*fetched, bundle_id);
  if (entry == nullptr)
    return CommandError::message("not in the catalogue");
  Json args = {{"bundleId", bundle_id},
               {"zxpUrl", entry->value("zxpUrl", Json())},
               {"expectedSha256", digest_argument(session, entry)},
               {"scope", scope_name(scope)}};
  return Plan{bundle_id, std::move(args)};
}

Result<Plan> plan_from_file(const Session& session, const fs::path& file) {
  auto bundle_id = read_package_bundle_id(file);
  if (!bundle_id)
    return std::move(bundle_id).error();
  Json args = {{"bundleId", *bundle_id},
               {"zxpFile", path_text(file)},
               {"expectedSha256", digest_argument(session, nullptr)},
               {"scope", scope_name(session.options.scope)}};
  return Plan{*bundle_id, std::move(args), true};
}

Result<Json> run_plan(const Session& session, const Plan& plan) {
  session.progress.begin(plan.bundle_id, plan.local_file);
  Result<Json> installed = Json();
  {
    // Ctrl-C takes the page's cancel path: the install stops at its next cancellation point and
    // the previous version stays.
    const Interrupt::Guard guard(session.interrupt, [&session, id = plan.bundle_id] {
      (void)session.call("cancel_install", {{"bundleId", id}});
    });
    installed = session.call("install_plugin", plan.args);
  }
  session.progress.clear();
  return installed;
}

Result<Json> install_target(const Session& session, Catalogue& catalogue,
                            const std::string& target) {
  switch (classify_target(target)) {
    case TargetKind::kBundleId: {
      auto plan = plan_from_catalogue(session, catalogue, target, session.options.scope);
      return plan ? run_plan(session, *plan) : Result<Json>(std::move(plan).error());
    }
    case TargetKind::kFile: {
      const fs::path file(std::u8string(target.begin(), target.end()));
      auto plan = plan_from_file(session, file);
      return plan ? run_plan(session, *plan) : Result<Json>(std::move(plan).error());
    }
    case TargetKind::kAddress: {
      FetchedPackage package;
      if (auto fetched = package.fetch(session, target); !fetched)
        return std::move(fetched).error();
      auto plan = plan_from_file(session, package.file());
      return plan ? run_plan(session, *plan) : Result<Json>(std::move(plan).error());
    }
  }
  return CommandError::message("unknown target");
}

std::string installed_line(std::string_view verb, const Json& record, InstallScope scope) {
  const Json version = record.value("version", Json());
  return fmt::format("{} {} {} for {} in {}", verb, record.value("bundleId", ""),
                     version.is_string() ? version.get<std::string>() : "(version unknown)",
                     scope == InstallScope::kUser ? "this user" : "every user",
                     record.value("installPath", ""));
}

// Writes the outcomes: text lines as they come, the JSON document at the end.
class Outcomes {
 public:
  explicit Outcomes(const Session& session) : session_(session) {}

  void add(const std::string& argument, const Result<Json>& answer, std::string_view verb,
           InstallScope scope) {
    document_.push_back(outcome_json(argument, answer));
    if (answer) {
      session_.say(installed_line(verb, *answer, scope));
      say_warnings(argument, *answer);
    } else {
      session_.fail(argument, answer.error().text());
      failed_.push_back(argument);
    }
  }

  // Writes the JSON document, or for several targets with failures the summary line, and
  // answers the exit status.
  int finish() {
    if (session_.options.json) {
      session_.print_json(document_);
    } else if (document_.size() > 1 && !failed_.empty()) {
      std::string names;
      for (const std::string& name : failed_)
        names += (names.empty() ? "" : ", ") + name;
      session_.fail(fmt::format("{} of {} failed", failed_.size(), document_.size()), names);
    }
    return session_.exit_status(!failed_.empty());
  }

 private:
  // What the user should know although the install went through, on standard error so that
  // it shows with --quiet too (with --json it is in the document).
  void say_warnings(const std::string& argument, const Json& answer) const {
    if (session_.options.json)
      return;
    for (const Json& warning : answer.value("warnings", Json::array()))
      session_.warn(argument, warning.get<std::string>());
  }

  const Session& session_;
  Json document_ = Json::array();
  std::vector<std::string> failed_;
};

// Why an installed extension whose version differs from the catalogue's is left as it is: the
// status rule (plugin_status()) offers an update only for a newer semantic version. Nothing when
// the versions are the same text or the installed one is unknown.
std::optional<std::string> reason_to_leave(const std::string& bundle_id,
                                           const std::string& installed,
                                           const std::string& latest) {
  if (installed.empty() || installed == "?" || installed == latest)
    return std::nullopt;
  const auto latest_version = updater::parse_version(latest);
  const auto installed_version = updater::parse_version(installed);
  if (latest_version && installed_version) {
    if (*installed_version < *latest_version)
      return std::nullopt;
    return fmt::format(
        "{} {} is newer than the catalogue's {}; left as it is (install installs the catalogue's)",
        bundle_id, installed, latest);
  }
  return fmt::format(
      "{}: cannot tell whether the catalogue's {} is newer than {} (not semantic versions); left "
      "as it is (install installs the catalogue's)",
      bundle_id, latest, installed);
}

}  // namespace

int run_install(const Session& session) {
  Catalogue catalogue(session);
  Outcomes outcomes(session);
  for (const std::string& target : session.options.targets) {
    if (session.interrupt.requested())
      break;
    outcomes.add(target, install_target(session, catalogue, target), "Installed",
                 session.options.scope);
  }
  return outcomes.finish();
}

int run_update(const Session& session) {
  Catalogue catalogue(session);
  const Result<Json>& fetched = catalogue.get();
  auto installed = session.call("list_installed_plugins", Json::object());
  for (const auto* answer : {&fetched, static_cast<const Result<Json>*>(&installed)}) {
    if (!*answer) {
      session.fail("update", answer->error().text());
      return session.exit_status(true);
    }
  }
  const InstalledIndex index = index_installed(*installed);

  // The installed extensions to look at: those named, or every one.
  std::vector<std::string> names = session.options.targets;
  if (session.options.all) {
    for (const auto& [bundle_id, record] : index)
      names.push_back(bundle_id);
  }
  Outcomes outcomes(session);
  size_t updates = 0;
  size_t left = 0;
  for (const std::string& bundle_id : names) {
    if (session.interrupt.requested())
      break;
    const Json* entry = find_catalogue_entry(*fetched, bundle_id);
    const bool is_installed = index.contains(bundle_id);
    if (!is_installed || entry == nullptr) {
      if (session.options.all)
        continue;  // --all looks only at what the catalogue can update
      outcomes.add(bundle_id,
                   CommandError::message(is_installed ? "not in the catalogue" : "not installed"),
                   "", InstallScope::kUser);
      continue;
    }
    const PluginStatus status = plugin_status(*entry, index, nullptr);
    if (status.kind != StatusKind::kUpdateAvailable) {
      // An update only ever goes forward: an older catalogue version is said and left.
      const std::string installed_version = status.installed_version.value_or("?");
      const Json latest = entry->value("latestVersion", Json());
      if (auto reason = reason_to_leave(bundle_id, installed_version,
                                        latest.is_string() ? latest.get<std::string>() : "")) {
        session.say(*reason);
        ++left;
      } else if (!session.options.all) {
        session.say(fmt::format("{} is up to date ({})", bundle_id, installed_version));
      }
      continue;
    }
    // The inventory lists the per-user folder, so that is where an installed extension lives.
    auto plan = plan_from_catalogue(session, catalogue, bundle_id, InstallScope::kUser);
    ++updates;
    outcomes.add(bundle_id, plan ? run_plan(session, *plan) : Result<Json>(plan.error()), "Updated",
                 InstallScope::kUser);
  }
  if (updates == 0 && left == 0 && session.options.all)
    session.say("Every installed extension is up to date");
  return outcomes.finish();
}

}  // namespace korvale::cli
