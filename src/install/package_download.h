// PackageDownload: receives an extension package's body into its package file. The file is
// created only once the response has been accepted and the package fits the volume; each chunk is
// checked against the cancel flag and the package's size, written whole, handed to the SHA-256
// (when one is wanted; it is taken on a thread of its own) and reported before the next one is
// taken.
// Thread-safety: used by one install on one thread; only the cancel flag is shared.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install/sha256_thread.h"
#include "net/http_client.h"

namespace korvale {

class PackageDownload final : public net::StreamReceiver {
 public:
  // Called after each chunk has been written: bytes written so far, and the announced length.
  using ChunkReport = std::function<void(std::uint64_t done, std::optional<std::uint64_t> total)>;

  // With `take_digest`, the package's SHA-256 is taken as it arrives (hex_digest()).
  PackageDownload(std::filesystem::path file, const std::atomic<bool>& cancel, ChunkReport report,
                  bool take_digest = false);

  // Creates (truncates) the package file. Fails with an io error, also, before the file is
  // touched, when an announced length does not fit the usable space of the downloads volume
  // (check_room()).
  Result<void> on_head(const net::ResponseHead& head) override;

  // Stops with "cancelled" when the flag is set; fails with an http error when the body grows
  // past its announced length, or, with none announced, with an io error when it grows past the
  // usable space the volume had at the start. Otherwise writes, hashes and reports the chunk.
  Result<void> on_chunk(std::string_view chunk) override;
  // Stops with "cancelled" when the flag is set, also while nothing arrives.
  Result<void> on_wait() override;

  // Flushes and closes the package file once the body is complete. Fails with an io error.
  Result<void> finish();

  // Closes the package file, if open, and deletes it; a failure to delete is ignored.
  void discard();

  // Closes the package file, if open, keeping what has been written.
  void close();

  // The bytes of the package written so far.
  std::uint64_t bytes_done() const { return done_; }

  // The SHA-256 of every byte written, as lowercase hexadecimal. Call once, after finish().
  // REQUIRES: made with `take_digest`.
  std::string hex_digest() { return digest_->hex_digest(); }

 private:
  std::filesystem::path file_;
  const std::atomic<bool>& cancel_;
  ChunkReport report_;
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  // Chunks are handed to a buffered stream, so that a fast link's many small chunks cost few
  // system calls; finish() pushes the rest to the file.
  std::vector<char> buffer_;
  std::unique_ptr<std::FILE, FileCloser> out_;
  const bool take_digest_;
  std::unique_ptr<Sha256Thread> digest_;
  std::uint64_t done_ = 0;
  std::optional<std::uint64_t> total_;
  // With no announced length: the free space of the volume when the body began.
  std::uint64_t free_at_start_ = 0;
};

// The client settings of every package download: large receive buffers, so that a fast download
// arrives in hundreds of chunks rather than tens of thousands (and as many progress events), and
// a transfer that receives nothing for 30 s fails.
net::ClientOptions package_client_options();

// Downloads the package at `url` into `file` as an install downloads one (the same settings,
// cancellation and chunk reports), for a package whose bundle id is only known from its content.
// On failure `file` is removed; the errors are those of PackageDownload and net::get_streamed().
Result<void> download_package_file(const std::string& url, const std::filesystem::path& file,
                                   const std::atomic<bool>& cancel,
                                   PackageDownload::ChunkReport report);

}  // namespace korvale
