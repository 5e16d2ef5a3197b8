/*
 * Feeds a package file on disk through the receiver interface a download uses, and reads the
 * bundle id a package declares in its CEP manifest. read_package_file() calls on_head() once and
 * on_chunk() for each block read, stopping at the first failure; finishing or discarding is left
 * to the receiver's owner.
 */
#include "install/package_file.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "install/cep_manifest.h"
#include "install/extract_package.h"
#include "platform/platform.h"

namespace korvale {
namespace {

namespace fs = std::filesystem;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

CommandError io_failure(int code) {
  return platform::io_error(std::error_code(code != 0 ? code : EIO, std::generic_category()));
}

}  // namespace

Result<void> read_package_file(const fs::path& file, net::StreamReceiver& receiver,
                               size_t chunk_size) {
  std::error_code error;
  if (fs::is_directory(file, error))
    return io_failure(EISDIR);
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> in(platform::open_file(file, "rb"));
  if (!in)
    return io_failure(errno);
  const std::uintmax_t size = fs::file_size(file, error);
  // The file poses as a successful response. If its size cannot be read, the length stays empty,
  // as for a download that announces none.
  net::ResponseHead head{.status = 200, .content_length = std::nullopt};
  if (!error)
    head.content_length = size;
  if (auto accepted = receiver.on_head(head); !accepted)
    return accepted;

  std::vector<char> chunk(chunk_size);
  for (;;) {
    errno = 0;
    const size_t count = std::fread(chunk.data(), 1, chunk.size(), in.get());
    if (count > 0) {
      if (auto taken = receiver.on_chunk({chunk.data(), count}); !taken)
        return taken;
    }
    // A short count means the end or an error, which ferror() tells apart. A file of exactly two
    // chunks takes a third read, which returns 0 and hands nothing on.
    if (count < chunk.size()) {
      if (std::ferror(in.get()))
        return io_failure(errno);
      return {};
    }
  }
}

Result<std::string> read_package_bundle_id(const fs::path& package) {
  auto manifest = read_package_entry(package, fs::path(kCepManifestPath));
  if (!manifest)
    return std::move(manifest).error();
  // An empty optional inside a successful result means the package was readable but has no such
  // entry.
  if (!*manifest)
    return CommandError::message(fmt::format("the package holds no {}", kCepManifestPath));
  auto bundle_id = cep_manifest_attribute(**manifest, "ExtensionBundleId");
  if (!bundle_id || bundle_id->empty()) {
    return CommandError::message(
        fmt::format("the package's {} names no ExtensionBundleId", kCepManifestPath));
  }
  return std::move(*bundle_id);
}

}  // namespace korvale
