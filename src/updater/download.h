// Streams one download into a file, reporting it as it goes.
// Thread-safety: download_to_file() may run on any thread; the listener is called on that thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/result.h"
#include "net/http_client.h"

namespace korvale::updater {

struct DownloadEvent {
  enum class Kind { kStarted, kProgress, kFinished };
  Kind kind = Kind::kStarted;
  // kStarted: the announced body length, when the server gave one.
  std::optional<std::uint64_t> content_length;
  // kProgress: the bytes of this chunk.
  std::uint64_t chunk_length = 0;
};

using DownloadListener = std::function<void(const DownloadEvent&)>;

// GETs `url` and writes the body into `file` (created or truncated), chunk by chunk, never
// holding it whole. Sends one kStarted when the response head is accepted, one kProgress per
// written chunk and one kFinished once every byte is written and the file is closed. Fails with
// the HTTP client's error, or an io error when the file cannot be written.
Result<void> download_to_file(const std::string& url, const std::filesystem::path& file,
                              const net::ClientOptions& options, const DownloadListener& listener);

}  // namespace korvale::updater
