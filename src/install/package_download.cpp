/*
 * Receives a package over HTTP into a file, with net::get_streamed() driving the callbacks of
 * PackageDownload. on_head() settles the size limit and opens the file, on_chunk() checks, writes,
 * hashes and reports, and finish() closes the file. The limit is the announced length or, without
 * one, the usable part of the free space measured at the start. After a failure the file stays
 * until discard() is called.
 */
#include "install/package_download.h"

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "common/text.h"
#include "install/disk_space.h"
#include "platform/platform.h"

namespace korvale {
namespace {

constexpr size_t kWriteBuffer = 256 * 1024;
constexpr size_t kReceiveBuffer = 512 * 1024;
constexpr std::chrono::seconds kStallLimit{30};

// The C library leaves its reason in errno when a stream cannot open, write or flush.
CommandError errno_failure() {
  // EIO stands in for a zero errno, because an error code of 0 would read as success.
  const int code = errno != 0 ? errno : EIO;
  return platform::io_error(std::error_code(code, std::generic_category()));
}

}  // namespace

PackageDownload::PackageDownload(std::filesystem::path file, const std::atomic<bool>& cancel,
                                 ChunkReport report, bool take_digest)
    : file_(std::move(file)),
      cancel_(cancel),
      report_(std::move(report)),
      take_digest_(take_digest) {}

Result<void> PackageDownload::on_head(const net::ResponseHead& head) {
  total_ = head.content_length;
  const std::filesystem::path folder = file_.parent_path();
  if (total_) {
    if (auto fits = check_room("the package announces", *total_, folder); !fits)
      return fits;
  } else {
    auto free = free_space(folder);
    if (!free)
      return std::move(free).error();
    free_at_start_ = *free;
  }
  // Cleared so that a code left by an earlier call is not reported as the reason for this one.
  errno = 0;
  out_.reset(platform::open_file(file_, "wb"));
  if (!out_)
    return errno_failure();
  buffer_.resize(kWriteBuffer);
  // The buffer has to be set before the first write and must outlive the stream; buffer_ is
  // declared ahead of out_, so destruction closes the file first.
  std::setvbuf(out_.get(), buffer_.data(), _IOFBF, buffer_.size());
  if (take_digest_)
    digest_ = std::make_unique<Sha256Thread>();
  return {};
}

Result<void> PackageDownload::on_wait() {
  if (cancel_.load(std::memory_order_seq_cst))
    return CommandError::cancelled();
  return {};
}

Result<void> PackageDownload::on_chunk(std::string_view chunk) {
  if (auto going_on = on_wait(); !going_on)
    return going_on;
  // Counted with the new chunk included, so that the excess is not written: with 1000 bytes
  // announced and 900 done, a chunk of 100 passes and one of 101 fails.
  const std::uint64_t size = done_ + chunk.size();
  if (total_ && size > *total_) {
    return CommandError::http(
        fmt::format("the package is longer than the {} announced for it", byte_size_text(*total_)));
  }
  if (!total_ && size > usable_space(free_at_start_))
    return no_room("the package grows past", size, free_at_start_, file_.parent_path());
  errno = 0;
  if (std::fwrite(chunk.data(), 1, chunk.size(), out_.get()) != chunk.size())
    return errno_failure();
  if (digest_)
    digest_->update(chunk);
  done_ += chunk.size();
  report_(done_, total_);
  return {};
}

Result<void> PackageDownload::finish() {
  errno = 0;
  // release() comes first because fclose() ends the stream even when it fails, and the deleter
  // must not close it again. Buffered bytes are flushed here, so a full disk may show only now.
  if (!out_ || std::fclose(out_.release()) != 0)
    return errno_failure();
  return {};
}

void PackageDownload::discard() {
  close();
  std::error_code ignored;
  std::filesystem::remove(file_, ignored);
}

void PackageDownload::close() {
  out_.reset();
}

net::ClientOptions package_client_options() {
  net::ClientOptions options;
  options.stall_limit = kStallLimit;
  options.receive_buffer = kReceiveBuffer;
  return options;
}

Result<void> download_package_file(const std::string& url, const std::filesystem::path& file,
                                   const std::atomic<bool>& cancel,
                                   PackageDownload::ChunkReport report) {
  PackageDownload receiver(file, cancel, std::move(report));
  Result<void> outcome = net::get_streamed(url, package_client_options(), receiver);
  if (outcome)
    outcome = receiver.finish();
  // A cancel that arrives after the last chunk still counts, and the complete file is then
  // removed.
  if (outcome && cancel.load(std::memory_order_seq_cst))
    outcome = CommandError::cancelled();
  if (!outcome)
    receiver.discard();
  return outcome;
}

}  // namespace korvale
