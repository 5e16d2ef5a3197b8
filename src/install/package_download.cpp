#include "install/package_download.h"

#include <cerrno>
#include <system_error>

#include "platform/platform.h"

namespace korvale {
namespace {

// The C library leaves its reason in errno when a stream cannot open, write or flush.
CommandError errno_failure() {
  const int code = errno != 0 ? errno : EIO;
  return platform::io_error(std::error_code(code, std::generic_category()));
}

}  // namespace

PackageDownload::PackageDownload(std::filesystem::path file, const std::atomic<bool>& cancel,
                                 ChunkReport report)
    : file_(std::move(file)), cancel_(cancel), report_(std::move(report)) {}

Result<void> PackageDownload::on_head(const net::ResponseHead& head) {
  total_ = head.content_length;
  errno = 0;
  out_.open(file_, std::ios::binary | std::ios::trunc);
  if (!out_)
    return errno_failure();
  return {};
}

Result<void> PackageDownload::on_chunk(std::string_view chunk) {
  if (cancel_.load(std::memory_order_seq_cst))
    return CommandError::cancelled();
  errno = 0;
  if (!out_.write(chunk.data(), static_cast<std::streamsize>(chunk.size())))
    return errno_failure();
  digest_.update(chunk);
  done_ += chunk.size();
  report_(done_, total_);
  return {};
}

Result<void> PackageDownload::finish() {
  errno = 0;
  out_.close();
  if (!out_)
    return errno_failure();
  return {};
}

void PackageDownload::discard() {
  close();
  std::error_code ignored;
  std::filesystem::remove(file_, ignored);
}

void PackageDownload::close() {
  if (out_.is_open())
    out_.close();
}

}  // namespace korvale
