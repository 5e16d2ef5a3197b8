/*
 * Carries out the self-update, from asking the feed to replacing the program file. check() keeps a
 * newer release in pending_, and download_and_install() takes it from there, or checks first, and
 * passes it to install(). mutex_ guards pending_ and is not held during network or file work,
 * while installing_ admits one install at a time. install() replaces the program only after the
 * download has passed the signature, release and program kind checks.
 */
#include "updater/updater.h"

#include <fmt/format.h>

#include "build_config.h"
#include "common/text.h"
#include "updater/install.h"
#include "updater/minisign.h"
#include "updater/release_comment.h"
#include "updater_config.h"

namespace korvale::updater {
namespace {

// A release document is a few hundred bytes; anything near this is no feed of ours.
constexpr std::uint64_t kFeedLimit = std::uint64_t{4} << 20;

// The feed and the file are what the program runs next: every hop of theirs is https, also a
// redirect to this computer.
net::ClientOptions https_only(net::ClientOptions options) {
  // The options came in by value, so the caller's settings keep their own value.
  options.https_only = true;
  return options;
}

// Removes a staged download unless the update went through.
class StagedFile {
 public:
  explicit StagedFile(std::filesystem::path path) : path_(std::move(path)) {}
  ~StagedFile() {
    // Uses the error_code form because a destructor must not throw; a file that cannot be removed
    // is left behind silently.
    if (!kept_) {
      std::error_code ignored;
      std::filesystem::remove(path_, ignored);
    }
  }
  // A copy would remove the file when it went out of scope, while the other object still relied on
  // it.
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  const std::filesystem::path& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  std::filesystem::path path_;
  bool kept_ = false;
};

// Clears a flag when the scope ends.
class FlagGuard {
 public:
  // The flag must already be set by the caller; the guard only clears it.
  explicit FlagGuard(std::atomic<bool>& flag) : flag_(flag) {}
  ~FlagGuard() { flag_ = false; }
  FlagGuard(const FlagGuard&) = delete;
  FlagGuard& operator=(const FlagGuard&) = delete;

 private:
  std::atomic<bool>& flag_;
};

}  // namespace

// Repeats the comparison check() makes, so that install() does not depend on where its release
// came from. Equal versions fail, and so does 1.2.0-rc.1 offered to a running 1.2.0.
Result<void> Updater::check_newer(const Release& release) const {
  const auto current = parse_version(settings_.current_version);
  if (!current) {
    return CommandError::message(
        fmt::format("the running version {} is not a semantic version", settings_.current_version));
  }
  if (release.version > *current)
    return {};
  return CommandError::message(fmt::format(
      "the update offers version {}, which is not newer than the running {}; the installed "
      "program is unchanged",
      printable_text(release.version_text), settings_.current_version));
}

UpdaterSettings default_updater_settings() {
  UpdaterSettings settings;
  settings.endpoint = build::kUpdateEndpoint;
  settings.public_key = build::kUpdatePublicKey;
  settings.current_version = build::version();
  settings.target = build::kUpdateTarget;
  settings.updates_by_package_manager = build::kUpdatesByPackageManager;
  // When the executable cannot be determined, install_target stays empty, which turns the
  // self-update off in check(), installable() and download_and_install().
  if (auto executable = current_executable())
    settings.install_target = std::move(*executable);
  settings.http.user_agent = fmt::format("KorvaleLauncher/{}", build::version());
  return settings;
}

Updater::Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

bool Updater::installable() const {
  // The order matters: can_replace() is asked only about a named file that no package manager
  // looks after.
  return !settings_.install_target.empty() && !settings_.updates_by_package_manager &&
         can_replace(settings_.install_target);
}

Result<std::optional<Release>> Updater::check() {
  if (settings_.install_target.empty())
    return std::optional<Release>();
  if (!is_https_url(settings_.endpoint)) {
    return CommandError::message(
        fmt::format("the update feed must be served over https: {}", settings_.endpoint));
  }
  net::ClientOptions feed_options = https_only(settings_.http);
  // Only the feed gets this limit of 4194304; the download in install() keeps the one from the
  // settings.
  feed_options.body_limit = kFeedLimit;
  auto document = net::get(settings_.endpoint, feed_options);
  if (!document)
    return std::move(document).error();
  auto release = parse_release(*document, settings_.target);
  if (!release)
    return std::move(release).error();
  const auto current = parse_version(settings_.current_version);
  if (!current) {
    return CommandError::message(
        fmt::format("the running version {} is not a semantic version", settings_.current_version));
  }
  std::optional<Release> offer;
  if (release->version > *current)
    offer = std::move(*release);
  const std::lock_guard lock(mutex_);
  // Stored even when empty, so a feed that no longer offers anything newer clears an earlier
  // offer. A check that fails returns before this and leaves the earlier offer in place.
  pending_ = offer;
  return offer;
}

Result<std::optional<Release>> Updater::pending_or_check() {
  {
    // The inner scope releases the lock before check() runs. check() takes the same mutex, which
    // is not recursive, so holding it would deadlock.
    const std::lock_guard lock(mutex_);
    if (pending_)
      return pending_;
  }
  return check();
}

Result<void> Updater::download_and_install(const DownloadListener& listener) {
  if (settings_.install_target.empty())
    return CommandError::message("the self-update is off: no program file to replace was named");
  if (settings_.updates_by_package_manager)
    return CommandError::message(
        "updates of this launcher come through the system's package manager");
  if (!can_replace(settings_.install_target)) {
    return CommandError::message(fmt::format(
        "updates of this launcher come through the system's package manager: it cannot replace "
        "its own file {}",
        settings_.install_target.string()));
  }
  // exchange() sets the flag and returns its old value in one step, so of two simultaneous calls
  // only one sees false. The guard comes after this test; otherwise a refused call would clear the
  // flag of the running one.
  if (installing_.exchange(true))
    return CommandError::message("an update is already being installed");
  const FlagGuard installing(installing_);
  auto release = pending_or_check();
  if (!release)
    return std::move(release).error();
  if (!release->has_value())
    return CommandError::message("no update is available");
  // On failure pending_ is kept, so another attempt uses the same release without asking the feed
  // again.
  if (auto installed = install(**release, listener); !installed)
    return installed;
  const std::lock_guard lock(mutex_);
  pending_.reset();
  return {};
}

Result<void> Updater::install(const Release& release, const DownloadListener& listener) {
  if (auto newer = check_newer(release); !newer)
    return newer;
  // Key and signature are checked for form before anything is downloaded.
  const auto key = parse_public_key(settings_.public_key);
  if (!key)
    return key.error();
  const auto signature = parse_signature(release.signature);
  if (!signature)
    return signature.error();
  // The address comes from the feed document, so the https check on the endpoint does not cover
  // it.
  if (!is_https_url(release.url)) {
    return CommandError::message(
        fmt::format("the update must be downloaded over https: {}", release.url));
  }
  auto staged_path = create_staging_file(settings_.install_target, download_file_name(release.url));
  if (!staged_path)
    return std::move(staged_path).error();
  // From here every early return removes the staged file through the destructor, whether the
  // download, a check or the installation failed.
  StagedFile staged(std::move(*staged_path));
  if (auto downloaded =
          download_to_file(release.url, staged.path(), https_only(settings_.http), listener);
      !downloaded) {
    return downloaded;
  }
  // Must come before the release check: the global signature verified here is what vouches for the
  // trusted comment read next.
  if (auto verified = verify_file(staged.path(), *signature, *key); !verified)
    return verified;
  if (auto named =
          check_release_comment(signature->trusted_comment, release.version, release.version_text);
      !named) {
    return named;
  }
  // A valid signature does not show that the file is a program for this system, so its kind is
  // checked separately before anything is replaced.
  if (auto kind = check_program_kind(staged.path()); !kind)
    return kind;
  if (auto installed = install_artifact(staged.path(), settings_.install_target); !installed)
    return installed;
  // Reached only after install_artifact() succeeded; calling it earlier would leave the staged
  // file behind on failure.
  staged.keep();
  return {};
}

}  // namespace korvale::updater
