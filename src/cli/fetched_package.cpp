/*
 * Turns a web address into a package file on disk for as long as a FetchedPackage lives. fetch()
 * chooses a random name in the downloads folder and downloads into it under an interrupt guard;
 * the destructor then removes the file.
 */
#include "cli/fetched_package.h"

#include <atomic>
#include <random>
#include <system_error>

#include <fmt/format.h>

#include "install/folders.h"
#include "install/package_download.h"

namespace korvale::cli {
namespace {

namespace fs = std::filesystem;

// How a download from an address is labelled: its last path segment ("tools.zxp").
std::string address_label(std::string_view address) {
  std::string_view path = address.substr(0, address.find_first_of("?#"));
  while (!path.empty() && path.back() == '/')
    path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  const std::string_view leaf = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return std::string(leaf.empty() ? address : leaf);
}

}  // namespace

FetchedPackage::~FetchedPackage() {
  std::error_code ignored;
  if (!file_.empty())
    fs::remove(file_, ignored);
}

Result<void> FetchedPackage::fetch(const Session& session, const std::string& address) {
  auto data = launcher_data_dir();
  if (!data)
    return std::move(data).error();
  std::error_code error;
  fs::create_directories(*data / "downloads", error);
  std::random_device random;
  // Stored before the download starts, so the destructor also clears up after one that fails or is
  // cancelled.
  file_ = *data / "downloads" / fmt::format("address-{:08x}{:08x}.part", random(), random());

  std::atomic<bool> cancel{false};
  session.progress.begin(address_label(address), false);
  Result<void> fetched;
  {
    // Its cancel action refers to the local flag, which is declared outside this block and so
    // outlives the guard.
    const Interrupt::Guard guard(session.interrupt, [&cancel] { cancel.store(true); });
    fetched = download_package_file(address, file_, cancel, [&session](auto done, auto total) {
      session.progress.show("downloading", done, total);
    });
  }
  session.progress.clear();
  return fetched;
}

}  // namespace korvale::cli
