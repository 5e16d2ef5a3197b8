// verify: what a package says about itself, before anyone installs it: its signature (status,
// signer, trust, validity, time stamp), its file count and whether a host of this computer fits.
#include <atomic>
#include <filesystem>
#include <random>
#include <system_error>

#include <fmt/format.h>

#include "cli/catalogue_rows.h"
#include "cli/fetched_package.h"
#include "cli/session.h"
#include "common/text.h"
#include "install/extract_package.h"
#include "install/host_fit.h"
#include "platform/platform.h"
#include "trust/package_signature.h"

namespace korvale::cli {
namespace {

namespace fs = std::filesystem;

// A folder of the system's temporary folder that the package is unpacked into, removed with
// everything in it when the value goes away.
class UnpackFolder {
 public:
  // Only picks a name; verify_file() creates the folder. The 16 random hex digits keep runs at the
  // same time out of each other's folder.
  UnpackFolder() {
    std::random_device random;
    path_ =
        fs::temp_directory_path() / fmt::format("korvale-verify-{:08x}{:08x}", random(), random());
  }
  ~UnpackFolder() {
    // The error_code overload keeps a failed removal from throwing out of a destructor; the folder
    // then stays behind.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // A copy would name the same folder, and the first of the two to go would delete it under the
  // other.
  UnpackFolder(const UnpackFolder&) = delete;
  UnpackFolder& operator=(const UnpackFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// What is kept of a package once its unpacked folder has been deleted.
struct Verdict {
  SignatureReport signature;
  std::vector<std::string> fit;  // the host-fit warnings
};

// Unpacks and checks the package in a folder of its own. Ctrl-C meanwhile cancels the work rather
// than ending the program, so that the folder is removed before it ends.
Result<Verdict> verify_file(const Session& session, const fs::path& package) {
  // The order of these three locals matters. Destruction runs backwards: the folder is removed
  // while the guard still catches Ctrl-C, and the guard goes before the flag its handler writes
  // to.
  std::atomic<bool> cancel{false};
  const Interrupt::Guard guard(session.interrupt, [&cancel] { cancel.store(true); });
  UnpackFolder folder;
  std::error_code error;
  fs::create_directories(folder.path(), error);
  if (error)
    return platform::io_error(error);
  // Unpacking comes first because the signature and the host fit are both read from the unpacked
  // folder. The shared flag lets Ctrl-C stop this step or the signature check.
  if (auto unpacked = extract_package(package, folder.path(), &cancel); !unpacked)
    return std::move(unpacked).error();
  auto signature = check_package_signature(folder.path(), nullptr, &cancel);
  if (!signature)
    return std::move(signature).error();
  // The host fit is worked out before the local folder is destroyed, so its files are still there
  // to read.
  return Verdict{std::move(*signature), host_fit_warnings(folder.path(), detect_adobe_hosts())};
}

// The package file the target names: itself, or a download of the address or of the catalogue's
// package for a bundle id into `fetched`.
Result<fs::path> package_of(const Session& session, const std::string& target,
                            FetchedPackage& fetched) {
  // Starts as the target itself, which is right for an address; a bundle id replaces it with the
  // catalogue's URL, and a file returns without using it.
  std::string address = target;
  switch (classify_target(target)) {
    case TargetKind::kFile:
      // Going through u8string makes the path read the bytes as UTF-8; on Windows a plain string
      // would be taken in the system's code page.
      return fs::path(std::u8string(target.begin(), target.end()));
    case TargetKind::kBundleId: {
      auto catalogue = session.call("fetch_manifest", Json::object());
      if (!catalogue)
        return std::move(catalogue).error();
      const Json* entry = find_catalogue_entry(*catalogue, target);
      if (entry == nullptr)
        return CommandError::message("not in the catalogue");
      address = entry->value("zxpUrl", "");
      break;
    }
    case TargetKind::kAddress:
      break;
  }
  if (auto downloaded = fetched.fetch(session, address); !downloaded)
    return std::move(downloaded).error();
  return fetched.file();
}

std::string date_text(const std::optional<std::time_t>& time) {
  // Keeps the first ten characters, the date part of the time text; an unknown time shows as "?".
  return time ? utc_time_text(*time).substr(0, 10) : "?";
}

void say_verdict(const Session& session, const std::string& target, const Verdict& verdict) {
  const SignatureReport& signature = verdict.signature;
  // A broken signature is reported with its problem alone; signer, file count, host fit and
  // warnings are left out.
  if (signature.status == SignatureStatus::kBroken) {
    session.say(fmt::format("{}: broken: {}", target, signature.problem));
    return;
  }
  session.say(fmt::format("{}: {}", target, signature_status_name(signature.status)));
  if (signature.status == SignatureStatus::kSigned) {
    // Dereferenced without a test, so a report with status kSigned must always carry a signer.
    session.say(fmt::format("  signer      {}", *signature.signer));
    // Trust is tested first, so a self-signed certificate that the system trusts is shown as
    // trusted.
    session.say(fmt::format("  trust       {}",
                            signature.trusted       ? "reaches a certificate this system trusts"
                            : signature.self_signed ? "self-signed, not trusted by this system"
                                                    : "not trusted by this system"));
    session.say(fmt::format("  valid       {} to {}", date_text(signature.valid_from),
                            date_text(signature.valid_until)));
    session.say(fmt::format("  time stamp  {}", signature.timestamp
                                                    ? utc_time_text(*signature.timestamp)
                                                    : std::string("none")));
  }
  session.say(fmt::format("  files       {}", signature.file_count));
  // The first host-fit warning shares the row of its label and the loop below starts at 1, putting
  // the others underneath in the same column.
  session.say(fmt::format("  hosts       {}",
                          verdict.fit.empty() ? "fits this computer" : verdict.fit.front()));
  for (size_t i = 1; i < verdict.fit.size(); ++i)
    session.say(fmt::format("              {}", verdict.fit[i]));
  for (const std::string& warning : signature.warnings)
    session.say(fmt::format("  warning     {}", warning));
}

Json verdict_json(const std::string& target, const Verdict& verdict) {
  Json out = to_json(verdict.signature);
  out["package"] = target;
  if (verdict.signature.status == SignatureStatus::kBroken)
    out["problem"] = verdict.signature.problem;
  out["fit"] = verdict.fit;
  // Host-fit warnings appear twice: one signature warning and two of fit give "fit" two entries
  // and "warnings" three, so a reader of "warnings" alone misses nothing.
  Json warnings = verdict.signature.warnings;
  for (const std::string& warning : verdict.fit)
    warnings.push_back(warning);
  out["warnings"] = std::move(warnings);
  return out;
}

}  // namespace

int run_verify(const Session& session) {
  const std::string& target = session.options.targets.front();
  // Declared here, not in package_of(), so that a download's owner lives until the verdict has
  // been reported.
  FetchedPackage fetched;
  auto package = package_of(session, target, fetched);
  // A failure to get the package becomes a failed verdict, so one branch below reports both kinds.
  auto verdict =
      package ? verify_file(session, *package) : Result<Verdict>(std::move(package).error());
  if (!verdict) {
    // With --json the error goes out twice, as text on standard error and as a document on
    // standard output.
    session.fail(target, verdict.error().text());
    if (session.options.json)
      session.print_json(outcome_json(target, Result<Json>(verdict.error())));
    return session.exit_status(true);
  }
  if (session.options.json)
    session.print_json(verdict_json(target, *verdict));
  else
    say_verdict(session, target, *verdict);
  // Signed ends with 0, broken with 1 and unsigned with 3, but an interrupt's status replaces any
  // of them.
  switch (verdict->signature.status) {
    case SignatureStatus::kSigned:
      return session.exit_status(false);
    case SignatureStatus::kBroken:
      return session.exit_status(true);
    case SignatureStatus::kUnsigned:
      break;
  }
  // kExitUnsigned bypasses exit_status(), so the interrupt has to be asked about here.
  return session.interrupt.requested() ? session.exit_status(false) : kExitUnsigned;
}

}  // namespace korvale::cli
