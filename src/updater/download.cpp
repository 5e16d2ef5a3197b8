/*
 * Streams the body of one HTTP GET into a file and tells a listener how far it has got. The file
 * is opened before the request is made, so a path that cannot be written fails without a request.
 * FileReceiver then writes each chunk the HTTP client hands it, and kFinished goes out only after
 * the close has succeeded.
 */
#include "updater/download.h"

#include <cerrno>
#include <fstream>
#include <system_error>

#include "platform/platform.h"

namespace korvale::updater {
namespace {

// Streams need not set errno, so callers clear it first and a 0 here becomes EIO.
CommandError write_error(int code) {
  return platform::io_error(std::error_code(code != 0 ? code : EIO, std::generic_category()));
}

class FileReceiver final : public net::StreamReceiver {
 public:
  FileReceiver(std::ofstream& out, const DownloadListener& listener)
      : out_(out), listener_(listener) {}

  Result<void> on_head(const net::ResponseHead& head) override {
    listener_({DownloadEvent::Kind::kStarted, head.content_length, 0});
    return {};
  }

  Result<void> on_chunk(std::string_view chunk) override {
    errno = 0;
    out_.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    if (!out_)
      return write_error(errno);
    listener_({DownloadEvent::Kind::kProgress, std::nullopt, chunk.size()});
    return {};
  }

 private:
  std::ofstream& out_;
  const DownloadListener& listener_;
};

}  // namespace

Result<void> download_to_file(const std::string& url, const std::filesystem::path& file,
                              const net::ClientOptions& options, const DownloadListener& listener) {
  errno = 0;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out)
    return write_error(errno);
  FileReceiver receiver(out, listener);
  if (auto received = net::get_streamed(url, options, receiver); !received)
    return received;
  errno = 0;
  // Buffered bytes may be written only now, so a full disk can first show here.
  out.close();
  if (out.fail())
    return write_error(errno);
  listener({DownloadEvent::Kind::kFinished, std::nullopt, 0});
  return {};
}

}  // namespace korvale::updater
