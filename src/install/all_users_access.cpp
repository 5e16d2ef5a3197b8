#include "install/all_users_access.h"

#include <atomic>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "common/text.h"
#include "platform/platform.h"

namespace korvale {
namespace {

namespace fs = std::filesystem;

// The folder the install would write first: `folder` itself, or its nearest existing parent.
fs::path nearest_existing(fs::path folder) {
  std::error_code error;
  while (!fs::exists(folder, error) && folder.has_parent_path() && folder.parent_path() != folder) {
    folder = folder.parent_path();
  }
  return folder;
}

// A name of the launcher's own (never listed as an extension), distinct within this process.
std::string probe_name() {
  static std::atomic<unsigned> counter{0};
  return fmt::format(".korvale-probe-{}", counter.fetch_add(1));
}

bool is_denied(const std::error_code& error) {
  return error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
         error == std::errc::read_only_file_system;
}

}  // namespace

Result<void> check_all_users_writable(const fs::path& extensions) {
  const fs::path probe = nearest_existing(extensions) / probe_name();
  std::error_code error;
  fs::create_directory(probe, error);
  if (!error) {
    fs::remove(probe, error);
    return {};
  }
  if (!is_denied(error))
    return platform::io_error(error);
  return CommandError::message(
             fmt::format("installing for all users needs administrator rights: {} cannot be "
                         "written by this user ({}). Start Korvale for Editor as an administrator, "
                         "or install for this user only",
                         path_text(extensions), platform::io_error(error).detail()))
      .with_code("needsAdmin", {{"folder", path_text(extensions)}});
}

}  // namespace korvale
