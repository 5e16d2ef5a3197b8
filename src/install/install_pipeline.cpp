#include "install/install_pipeline.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "common/text.h"
#include "common/warnings.h"
#include "install/all_users_access.h"
#include "install/disk_space.h"
#include "install/extract_package.h"
#include "install/folder_tree.h"
#include "install/host_fit.h"
#include "install/package_download.h"
#include "install/package_file.h"
#include "install/recovery.h"
#include "install/sha256.h"
#include "install/stream_unpack.h"
#include "install/zip_central_directory.h"
#include "net/http_client.h"
#include "platform/file_tree.h"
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
  (void)platform::remove_tree(path);
}

// Passes a package's bytes to its download and, from the same bytes, to an unpack into the
// staging folder, which is made afresh when the response is accepted. Both run on the receiving
// thread: on a busy machine a thread of its own for the unpack made installs slower, not faster.
// The package and the unpack share the usable space of the volume: with an announced length the
// unpack may write what the whole package leaves; without one, what the package written so far
// leaves, chunk by chunk. An unpack that would pass that stops, and what it wrote is removed at
// once, so that the rest of the download finds its room; the unpack from the finished file then
// checks the size the package declares.
class UnpackingReceiver final : public net::StreamReceiver {
 public:
  UnpackingReceiver(PackageDownload& download, fs::path staged)
      : download_(download), staged_(std::move(staged)) {}

  Result<void> on_head(const net::ResponseHead& head) override {
    if (auto accepted = download_.on_head(head); !accepted)
      return accepted;
    unpacker_.reset();
    if (auto cleared = remove_folder_tree(staged_); !cleared)
      return cleared;
    if (auto created = create_folders(staged_); !created)
      return created;
    auto free = free_space(staged_);
    if (!free)
      return std::move(free).error();
    usable_at_start_ = usable_space(*free);
    announced_ = head.content_length.has_value();
    const std::uint64_t package = head.content_length.value_or(0);
    unpacker_.emplace(staged_, usable_at_start_ > package ? usable_at_start_ - package : 0);
    return {};
  }

  // The unpack takes the chunk first, so that the chunk's report comes once it is unpacked; a
  // chunk the download then refuses (a cancel) only ever reaches staging, which is discarded.
  Result<void> on_chunk(std::string_view chunk) override {
    if (unpacker_) {
      if (!announced_) {
        const std::uint64_t package = download_.bytes_done() + chunk.size();
        unpacker_->limit_to(usable_at_start_ > package ? usable_at_start_ - package : 0);
      }
      unpacker_->feed(chunk);
      if (unpacker_->stopped())
        give_up_unpack();
    }
    return download_.on_chunk(chunk);
  }

  Result<void> on_wait() override { return download_.on_wait(); }

  // The unpack, once a response has been accepted and while it has not stopped.
  StreamUnpacker* unpacker() { return unpacker_ ? &*unpacker_ : nullptr; }

  // Ends the unpack, closing the file it was writing: Windows removes no file that is open.
  void end_unpack() { unpacker_.reset(); }

 private:
  // Ends a stopped unpack and frees the space of what it wrote.
  void give_up_unpack() {
    unpacker_.reset();
    (void)remove_folder_tree(staged_);
  }

  PackageDownload& download_;
  const fs::path staged_;
  std::optional<StreamUnpacker> unpacker_;
  std::uint64_t usable_at_start_ = 0;
  bool announced_ = false;
};

class Install {
 public:
  Install(const InstallRequest& request, const std::atomic<bool>& cancel, EventSink& events,
          fs::path extension)
      : request_(request), cancel_(cancel), events_(events), extension_(std::move(extension)) {}

  Result<InstallOutcome> run() {
    report("downloading", 0, std::nullopt);
    auto data = launcher_data_dir();
    if (!data)
      return std::move(data).error();
    // The id's lock is held from the first unpacked byte to the swap, so that the recovery of
    // another program that starts meanwhile leaves the staging folder alone.
    auto lock = lock_extension(request_.bundle_id);
    if (!lock)
      return std::move(lock).error();
    const fs::path staged = extension_folder(*data / "staging", request_.bundle_id);
    Result<void> outcome = install(*data, staged);
    remove_quietly(staged);
    if (!outcome)
      return std::move(outcome).error();
    report("done", 1, 1);
    InstallOutcome answer{read_installed(extension_, request_.bundle_id, request_.scope)};
    answer.warnings = std::move(warnings_);
    answer.signature = std::move(signature_);
    return answer;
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
  Result<void> receive_package(net::StreamReceiver& receiver) {
    if (request_.zxp_file)
      return read_package_file(*request_.zxp_file, receiver, kFileChunk);
    return net::get_streamed(request_.zxp_url, package_client_options(), receiver);
  }

  // Downloads (or reads), unpacking into `staged` as the bytes arrive, then checks the digest
  // and swaps the new contents in.
  Result<void> install(const fs::path& data, const fs::path& staged) {
    const fs::path downloads = data / "downloads";
    if (auto created = create_folders(downloads); !created)
      return created;
    const fs::path package = extension_folder(downloads, request_.bundle_id + ".zxp");
    if (auto distinct = check_not_own_package(package); !distinct)
      return distinct;

    PackageDownload download(
        package, cancel_,
        [this](std::uint64_t done, auto total) { report("downloading", done, total); },
        digest_expected());
    UnpackingReceiver receiver(download, staged);
    if (auto received = receive_package(receiver); !received) {
      if (received.error().kind() == ErrorKind::kCancelled)
        download.discard();
      else
        download.close();
      return received;
    }
    if (auto finished = download.finish(); !finished)
      return finished;
    if (cancelled()) {
      download.discard();
      return CommandError::cancelled();
    }
    if (auto verified = verify(download); !verified)
      return verified;
    report("installing", 0, std::nullopt);
    std::optional<WrittenDigests> streamed;
    if (unpacked_while_downloading(package, receiver.unpacker()))
      streamed = receiver.unpacker()->take_written_digests(&cancel_);
    receiver.end_unpack();
    return replace_extension(package, staged, streamed);
  }

  bool digest_expected() const {
    return request_.expected_sha256 && !request_.expected_sha256->empty();
  }

  Result<void> verify(PackageDownload& receiver) {
    if (!digest_expected())
      return {};
    const std::string& expected = *request_.expected_sha256;
    report("verifying", 0, std::nullopt);
    if (cancelled()) {
      receiver.discard();
      return CommandError::cancelled();
    }
    const std::string actual = receiver.hex_digest();
    if (same_hex_digest(actual, expected))
      return {};
    receiver.discard();
    return CommandError::message(
               fmt::format("the package's SHA-256 digest {} does not match the expected {}", actual,
                           expected))
        .with_code("digestMismatch", {{"actual", actual}, {"expected", expected}});
  }

  // Swaps the unpacked contents in once they are known to be the package's: what was unpacked
  // while downloading when it agrees with the package's central directory (`streamed`, the
  // digests of the files it wrote, taken when it wrote a signature file), else the package
  // unpacked again from the finished file. The old folder is touched only once the new one is
  // complete; what an interrupted install of this id left is settled first.
  Result<void> replace_extension(const fs::path& package, const fs::path& staged,
                                 const std::optional<WrittenDigests>& streamed) {
    if (auto parent = create_folders(extension_.parent_path()); !parent)
      return parent;
    if (auto settled = settle_swap(extension_); !settled)
      return settled;
    if (auto replaceable = check_replaceable_folder(extension_); !replaceable)
      return replaceable;
    if (streamed) {
      if (auto fits = check_room_to_move(package, staged); !fits)
        return fits;
    } else {
      if (auto cleared = remove_folder_tree(staged); !cleared)
        return cleared;
      if (auto created = create_folders(staged); !created)
        return created;
      if (auto fits = check_unpacked_size(package, staged); !fits)
        return fits;
      if (auto extracted = extract_package(package, staged, &cancel_); !extracted)
        return extracted;
    }
    if (auto trusted = check_contents(staged, streamed ? &*streamed : nullptr); !trusted)
      return trusted;
    return swap_into_place(staged, extension_);
  }

  // Checks the unpacked package before it replaces anything: a signature that does not match
  // its contents refuses it; an unsigned package, an expired certificate and an extension that
  // fits no host of this computer are warnings. `written`: the digests of the files as they were
  // unpacked, when known.
  Result<void> check_contents(const fs::path& staged, const WrittenDigests* written) {
    auto signature = check_package_signature(staged, written, &cancel_);
    if (!signature)
      return std::move(signature).error();
    if (signature->status == SignatureStatus::kBroken)
      return CommandError::message(signature->problem)
          .with_code("signatureBroken", {{"problem", signature->problem}});
    signature_ = std::move(*signature);
    warnings_ = signature_.warnings;
    for (std::string& warning : host_fit_warnings(staged, detect_adobe_hosts()))
      warnings_.push_back(std::move(warning));
    return {};
  }

  // Whether the unpack made while downloading is complete and matches the package's central
  // directory entry for entry.
  static bool unpacked_while_downloading(const fs::path& package, StreamUnpacker* unpacker) {
    if (unpacker == nullptr || unpacker->stopped())
      return false;
    const auto directory = read_central_directory(package);
    return directory && unpacker->agrees_with(*directory);
  }

  // Refuses, before anything is unpacked, a package whose declared contents do not fit where
  // they are unpacked (staging) or where they end up (the extensions folder, which may be on
  // another volume).
  Result<void> check_unpacked_size(const fs::path& package, const fs::path& staged) {
    auto size = declared_unpacked_size(package);
    if (!size)
      return std::move(size).error();
    for (const fs::path& folder : {staged, extension_.parent_path()}) {
      if (auto fits = check_room("the package unpacks to", *size, folder); !fits)
        return fits;
    }
    return {};
  }

  // Refuses contents unpacked while downloading that the extensions folder has no room for: on
  // the staging volume they are in place already (the swap renames them), on another volume (the
  // all-users folder may be on one) the swap copies them there.
  Result<void> check_room_to_move(const fs::path& package, const fs::path& staged) {
    const fs::path extensions = extension_.parent_path();
    if (platform::on_same_volume(staged, extensions))
      return {};
    auto size = declared_unpacked_size(package);
    if (!size)
      return std::move(size).error();
    return check_room("the package unpacks to", *size, extensions);
  }

  const InstallRequest& request_;
  const std::atomic<bool>& cancel_;
  EventSink& events_;
  const fs::path extension_;
  SignatureReport signature_;
  std::vector<std::string> warnings_;
};

// The install's outcome in the program's log.
void journal_install(const InstallRequest& request, const Result<InstallOutcome>& outcome) {
  const char* scope = request.scope == InstallScope::kSystem ? "all users" : "this user";
  if (outcome) {
    journal(fmt::format("installed {} {} for {} in {}", request.bundle_id,
                        outcome->version.value_or("(no version)"), scope, outcome->install_path));
  } else if (outcome.error().kind() == ErrorKind::kCancelled) {
    journal(fmt::format("install of {} cancelled", request.bundle_id));
  } else {
    journal(fmt::format("install of {} for {} failed: {}", request.bundle_id, scope,
                        outcome.error().text()));
  }
}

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

Json to_json(const InstallOutcome& outcome) {
  Json out = to_json(static_cast<const InstalledPlugin&>(outcome));
  if (!outcome.warnings.empty())
    out["warnings"] = outcome.warnings;
  out["signature"] = to_json(outcome.signature);
  return out;
}

Result<InstallOutcome> install_plugin(const InstallRequest& request, InstallState& state,
                                      EventSink& events) {
  if (auto checked = check_bundle_id(request.bundle_id); !checked)
    return std::move(checked).error();
  auto extensions = cep_extensions_dir(request.scope);
  if (!extensions)
    return CommandError::message("no CEP dir for scope");
  const fs::path extension = extension_folder(*extensions, request.bundle_id);
  if (request.scope == InstallScope::kSystem) {
    if (auto writable = check_all_users_writable(*extensions); !writable)
      return std::move(writable).error();
  }

  InstallState::CancelFlag flag = state.register_install(request.bundle_id);
  if (!flag) {
    return CommandError::message(
               fmt::format("an install of {} is already in progress", request.bundle_id))
        .with_code("alreadyInstalling");
  }
  Result<InstallOutcome> outcome = Install(request, *flag, events, extension).run();
  state.unregister(request.bundle_id);
  journal_install(request, outcome);
  if (!outcome && outcome.error().kind() == ErrorKind::kCancelled)
    events.emit(kInstallProgressEvent,
                install_progress(request.bundle_id, "cancelled", 0, std::nullopt));
  return outcome;
}

}  // namespace korvale
