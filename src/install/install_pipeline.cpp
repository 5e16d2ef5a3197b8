#include "install/install_pipeline.h"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "common/text.h"
#include "install/extract_package.h"
#include "install/folder_tree.h"
#include "install/package_download.h"
#include "install/package_file.h"
#include "install/recovery.h"
#include "install/sha256.h"
#include "net/http_client.h"
#include "platform/platform.h"

namespace korvale {
namespace {

namespace fs = std::filesystem;

// A package file is read in chunks of the size a fast download arrives in.
constexpr size_t kFileChunk = 512 * 1024;

Result<void> create_folders(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error)
    return platform::io_error(error);
  return {};
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

class Install {
 public:
  Install(const InstallRequest& request, const std::atomic<bool>& cancel, EventSink& events,
          fs::path extension)
      : request_(request), cancel_(cancel), events_(events), extension_(std::move(extension)) {}

  Result<InstalledPlugin> run() {
    report("downloading", 0, std::nullopt);
    auto data = launcher_data_dir();
    if (!data)
      return std::move(data).error();
    auto package = download(*data);
    if (!package)
      return std::move(package).error();
    report("installing", 0, std::nullopt);
    if (auto replaced = replace_extension(*data, *package); !replaced)
      return std::move(replaced).error();
    report("done", 1, 1);
    return InstalledPlugin{.bundle_id = request_.bundle_id,
                           .version = read_bundle_version(extension_),
                           .install_path = path_text(extension_)};
  }

 private:
  void report(std::string_view phase, std::uint64_t done, std::optional<std::uint64_t> total) {
    events_.emit(kInstallProgressEvent, install_progress(request_.bundle_id, phase, done, total));
  }

  bool cancelled() const { return cancel_.load(std::memory_order_seq_cst); }

  // Writing the package file empties it first, so it cannot also be the file read from.
  Result<void> check_not_own_package(const fs::path& package) const {
    std::error_code error;
    if (!request_.zxp_file || !fs::equivalent(*request_.zxp_file, package, error))
      return {};
    return CommandError::message(
        fmt::format("{} is the launcher's own copy of the package; install from another copy",
                    path_text(*request_.zxp_file)));
  }

  // Hands the package's bytes to `receiver`, from the network or from the given file.
  Result<void> receive_package(PackageDownload& receiver) {
    if (request_.zxp_file)
      return read_package_file(*request_.zxp_file, receiver, kFileChunk);
    return net::get_streamed(request_.zxp_url, package_client_options(), receiver);
  }

  // Downloads (or reads) and, when asked, verifies the package; answers its path.
  Result<fs::path> download(const fs::path& data) {
    const fs::path downloads = data / "downloads";
    if (auto created = create_folders(downloads); !created)
      return std::move(created).error();
    const fs::path package = extension_folder(downloads, request_.bundle_id + ".zxp");
    if (auto distinct = check_not_own_package(package); !distinct)
      return std::move(distinct).error();

    PackageDownload receiver(package, cancel_, [this](std::uint64_t done, auto total) {
      report("downloading", done, total);
    });
    if (auto received = receive_package(receiver); !received) {
      if (received.error().kind() == ErrorKind::kCancelled)
        receiver.discard();
      else
        receiver.close();
      return std::move(received).error();
    }
    if (auto finished = receiver.finish(); !finished)
      return std::move(finished).error();
    if (cancelled()) {
      receiver.discard();
      return CommandError::cancelled();
    }
    if (auto verified = verify(receiver); !verified)
      return std::move(verified).error();
    return package;
  }

  Result<void> verify(PackageDownload& receiver) {
    const auto& expected = request_.expected_sha256;
    if (!expected || expected->empty())
      return {};
    report("verifying", 0, std::nullopt);
    if (cancelled()) {
      receiver.discard();
      return CommandError::cancelled();
    }
    const std::string actual = receiver.hex_digest();
    if (same_hex_digest(actual, *expected))
      return {};
    receiver.discard();
    return CommandError::message(fmt::format(
        "the package's SHA-256 digest {} does not match the expected {}", actual, *expected));
  }

  // Unpacks into the staging folder and swaps the result in; the old folder is touched only
  // once the new one is complete. The extension's lock keeps another program's start-up recovery
  // away meanwhile; holding it, what an interrupted install of this id left is settled first.
  Result<void> replace_extension(const fs::path& data, const fs::path& package) {
    auto lock = lock_extension(request_.bundle_id);
    if (!lock)
      return std::move(lock).error();
    if (auto parent = create_folders(extension_.parent_path()); !parent)
      return parent;
    if (auto settled = settle_swap(extension_); !settled)
      return settled;
    if (auto replaceable = check_replaceable_folder(extension_); !replaceable)
      return replaceable;
    const fs::path staged = extension_folder(data / "staging", request_.bundle_id);
    if (auto cleared = remove_folder_tree(staged); !cleared)
      return cleared;
    Result<void> outcome = create_folders(staged);
    if (outcome)
      outcome = extract_package(package, staged);
    if (outcome)
      outcome = swap_into_place(staged, extension_);
    remove_quietly(staged);
    return outcome;
  }

  const InstallRequest& request_;
  const std::atomic<bool>& cancel_;
  EventSink& events_;
  const fs::path extension_;
};

}  // namespace

Json install_progress(std::string_view bundle_id, std::string_view phase, std::uint64_t done,
                      std::optional<std::uint64_t> total) {
  Json payload = Json::object();
  payload["bundleId"] = bundle_id;
  payload["phase"] = phase;
  payload["bytesDone"] = done;
  payload["bytesTotal"] = total ? Json(*total) : Json(nullptr);
  return payload;
}

Result<InstalledPlugin> install_plugin(const InstallRequest& request, InstallState& state,
                                       EventSink& events) {
  if (auto checked = check_bundle_id(request.bundle_id); !checked)
    return std::move(checked).error();
  auto extensions = cep_extensions_dir(request.scope);
  if (!extensions)
    return CommandError::message("no CEP dir for scope");
  const fs::path extension = extension_folder(*extensions, request.bundle_id);

  InstallState::CancelFlag flag = state.register_install(request.bundle_id);
  if (!flag) {
    return CommandError::message(
        fmt::format("an install of {} is already in progress", request.bundle_id));
  }
  Result<InstalledPlugin> outcome = Install(request, *flag, events, extension).run();
  state.unregister(request.bundle_id);
  if (!outcome && outcome.error().kind() == ErrorKind::kCancelled)
    events.emit(kInstallProgressEvent,
                install_progress(request.bundle_id, "cancelled", 0, std::nullopt));
  return outcome;
}

}  // namespace korvale
