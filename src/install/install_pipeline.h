// install_plugin and cancel_install: download an extension package, check its digest, unpack it
// beside the extensions folder and swap it into place, reporting progress as the event
// "plugin:install-progress".
// Thread-safety: install_plugin() may run for different bundle ids at the same time; a second
// install of a bundle id that is still registered is refused. InstallState::cancel() stops a
// running install at its next cancellation point, from any thread, without waiting.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "install/folders.h"
#include "install/install_state.h"
#include "install/inventory.h"
#include "runtime/event_sink.h"
#include "trust/package_signature.h"

namespace korvale {

inline constexpr std::string_view kInstallProgressEvent = "plugin:install-progress";

struct InstallRequest {
  std::string bundle_id;
  // Where the package is downloaded from, unless `zxp_file` is given.
  std::string zxp_url;
  // Hexadecimal SHA-256 the package must have, in either letter case; nothing or empty text
  // means no check.
  std::optional<std::string> expected_sha256;
  InstallScope scope = InstallScope::kUser;
  // A package file of this machine to install instead of a download: it is read into the
  // downloads folder as a download would be written there, and takes the same path from then on.
  std::optional<std::filesystem::path> zxp_file{};
};

// What an install answers: the installed extension's record, its package's signature, and what
// the user should know although it installed (an unsigned package, an expired certificate, no
// host of this computer that fits the extension).
struct InstallOutcome : InstalledPlugin {
  SignatureReport signature{};
  std::vector<std::string> warnings{};
};

// The record's keys ({"bundleId", "version", "installPath"}), then "warnings" (only when there
// are any) and "signature" (see to_json(SignatureReport)).
Json to_json(const InstallOutcome& outcome);

// The payload of one progress event: {"bundleId", "phase", "bytesDone", "bytesTotal"}, in that
// key order; `total` nothing is written as null.
Json install_progress(std::string_view bundle_id, std::string_view phase, std::uint64_t done,
                      std::optional<std::uint64_t> total);

// Installs one extension. Sends "downloading" (first with 0/null, then once per received chunk,
// or per chunk read from `zxp_file`),
// "verifying" when a digest is expected, "installing", then "done" (1/1), and answers with the
// record of the installed extension, its version read from the new manifest.
// The package is kept in the launcher's downloads folder as "<bundle id>.zxp". While it arrives,
// its entries are unpacked from the same bytes into the launcher's staging folder
// (StreamUnpacker); once it is complete and its digest checked, that unpack is used only when it
// agrees with the package's central directory, else the package is unpacked again from the
// finished file. The new contents replace the extension folder only then, so that on any failure
// the previous version stays in place and nothing of the package reaches the extensions folder
// before the checks. Before the swap, what an interrupted install of the id left beside its
// folder is finished or rolled back (settle_swap()); download, unpack and swap run under the id's
// lock (lock_extension()).
// Fails, sending no event, with a plain message when the bundle id is no valid folder name,
// "no CEP dir for scope", or "an install of <id> is already in progress"; with "http: …",
// "io: …", "zip: …" or the digest-mismatch message when a step fails; among them, before
// writing, an io error when the package's announced length or its declared unpacked size does not
// fit the usable space of the volume it goes to (disk_space.h); the unpack while downloading
// writes no more than that space either; and, before the swap, with the plain message of
// check_package_signature() when the package's signature does not match its contents. A cancelled
// install sends "cancelled" after it has been unregistered and fails with "cancelled"; cancellation
// takes effect while downloading and at the start of verifying, never later.
Result<InstallOutcome> install_plugin(const InstallRequest& request, InstallState& state,
                                      EventSink& events);

}  // namespace korvale
