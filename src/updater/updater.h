// Updater: the program's self-update. It asks the one configured feed address for the release
// document, offers the release when its version is newer than the running one, and on request
// downloads it, checks its minisign signature against the configured public key and installs it.
// Thread-safety: every member may be called from any thread; one download and install runs at a
// time.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "common/result.h"
#include "net/http_client.h"
#include "updater/download.h"
#include "updater/release.h"

namespace korvale::updater {

struct UpdaterSettings {
  // The feed address; only https is accepted.
  std::string endpoint;
  // The update-signing key: base64 of the two-line minisign public key file.
  std::string public_key;
  // The running program's version.
  std::string current_version;
  // The feed's name for this system and processor, such as "linux-x86_64".
  std::string target;
  // The file the update replaces (on Linux the program's own executable); empty turns the
  // self-update off: nothing is checked, downloaded or installed.
  std::filesystem::path install_target;
  // True when the system's package manager installed the program and brings its updates: an
  // offer is shown as such and never installed, wherever the program could write.
  bool updates_by_package_manager = false;
  // Client settings for the feed and the download (the user agent).
  net::ClientOptions http;
};

// The build's settings: its feed address, public key, version and target, the running
// executable as the install target, and the launcher's user agent.
UpdaterSettings default_updater_settings();

class Updater {
 public:
  explicit Updater(UpdaterSettings settings);

  const UpdaterSettings& settings() const { return settings_; }

  // Returns true iff an offered release can be installed here: the self-update is on, the
  // program's updates do not come through a package manager, and it can replace its own file
  // (can_replace()).
  bool installable() const;

  // One GET of the feed. Returns the release when its version is newer than the running one,
  // nothing when it is not, or at once, without a request, when the self-update is off; fails
  // with the HTTP client's error, a plain message for a feed that is not https or a document that
  // is not a valid release. The release found is remembered for download_and_install().
  Result<std::optional<Release>> check();

  // Downloads the release found by the last check (checking first when there is none), verifies
  // it and installs it, sending download events to `listener` as they happen. Nothing is
  // installed unless the release is newer than the running version, the signature verifies, its
  // trusted comment names the offered version (check_release_comment()), every hop of the
  // download is https, and the file is a program of this system's kind (check_program_kind()); on
  // every failure the staged download is removed and the installed
  // program stays as it was. Fails before any request when the self-update is off or the program
  // cannot replace itself (updates then come through the system's package manager); with "no
  // update is available" when the feed offers nothing newer, and with "an update is already being
  // installed" while another call runs.
  Result<void> download_and_install(const DownloadListener& listener);

 private:
  Result<std::optional<Release>> pending_or_check();
  Result<void> install(const Release& release, const DownloadListener& listener);
  // Succeeds when `release` is newer than the running version.
  Result<void> check_newer(const Release& release) const;

  const UpdaterSettings settings_;
  std::mutex mutex_;
  std::optional<Release> pending_;
  std::atomic<bool> installing_{false};
};

}  // namespace korvale::updater
