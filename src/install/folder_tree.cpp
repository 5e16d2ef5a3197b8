#include "install/folder_tree.h"

#include <string>
#include <system_error>

#include "platform/platform.h"

namespace korvale {
namespace {

namespace fs = std::filesystem;

CommandError not_a_directory() {
  return platform::io_error(std::make_error_code(std::errc::not_a_directory));
}

// A name beside `target` for one step of the swap. A leading dot and the launcher's name keep it
// apart from any extension's own folder.
fs::path sibling(const fs::path& target, std::string_view role) {
  fs::path name = ".korvale-" + std::string(role) + "-";
  name += target.filename();
  return target.parent_path() / name;
}

// Brings `staged` to `destination`: a rename, or a copy and removal when the rename would cross
// volumes. On failure nothing is left at `destination`.
Result<void> move_folder(const fs::path& staged, const fs::path& destination) {
  std::error_code error;
  fs::rename(staged, destination, error);
  if (!error)
    return {};
  if (error != std::errc::cross_device_link)
    return platform::io_error(error);
  fs::copy(staged, destination, fs::copy_options::recursive, error);
  if (error) {
    std::error_code ignored;
    fs::remove_all(destination, ignored);
    return platform::io_error(error);
  }
  fs::remove_all(staged, error);
  return {};  // a staged copy left behind is only clutter; the caller cleans the staging area
}

}  // namespace

fs::path extension_folder(const fs::path& extensions, std::string_view bundle_id) {
  return extensions / fs::path(std::u8string(bundle_id.begin(), bundle_id.end()));
}

Result<void> check_replaceable_folder(const fs::path& target) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(target, error);
  if (error && error != std::errc::no_such_file_or_directory)
    return platform::io_error(error);
  if (!fs::exists(status) || fs::is_directory(status) || fs::is_symlink(status))
    return {};
  return not_a_directory();
}

Result<void> remove_folder_tree(const fs::path& target) {
  if (auto checked = check_replaceable_folder(target); !checked)
    return checked;
  std::error_code error;
  fs::remove_all(target, error);
  if (error)
    return platform::io_error(error);
  return {};
}

Result<void> swap_into_place(const fs::path& staged, const fs::path& target) {
  const fs::path incoming = sibling(target, "new");
  const fs::path outgoing = sibling(target, "old");
  // Leftovers of an earlier swap that was interrupted.
  if (auto cleared = remove_folder_tree(incoming); !cleared)
    return cleared;
  if (auto cleared = remove_folder_tree(outgoing); !cleared)
    return cleared;

  if (auto moved = move_folder(staged, incoming); !moved)
    return moved;

  std::error_code error;
  const bool had_old = fs::exists(fs::symlink_status(target, error));
  if (had_old) {
    fs::rename(target, outgoing, error);
    if (error) {
      std::error_code ignored;
      fs::remove_all(incoming, ignored);
      return platform::io_error(error);
    }
  }
  fs::rename(incoming, target, error);
  if (error) {
    std::error_code ignored;
    if (had_old)
      fs::rename(outgoing, target, ignored);
    fs::remove_all(incoming, ignored);
    return platform::io_error(error);
  }
  if (had_old)
    return remove_folder_tree(outgoing);
  return {};
}

}  // namespace korvale
