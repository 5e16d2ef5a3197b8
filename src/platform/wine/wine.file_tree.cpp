/*
 * Inspects, renames and deletes directory entries, reporting failures as error codes rather than
 * exceptions. The entry itself is examined, so a link is reported as a link and not as its target.
 */
#include "platform/file_tree.h"

namespace korvale::platform {

namespace fs = std::filesystem;

FileKind file_kind(const fs::path& path, std::error_code& error) {
  const fs::file_status status = fs::symlink_status(path, error);
  // A missing entry, or a parent that is not a folder, is an answer and not a failure: the caller
  // gets kMissing with a clear error. After other failures kMissing comes with the error still
  // set.
  if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
    error.clear();
  if (error || !fs::exists(status))
    return FileKind::kMissing;
  if (fs::is_symlink(status))
    return FileKind::kLink;
  return fs::is_directory(status) ? FileKind::kFolder : FileKind::kOther;
}

std::error_code rename_entry(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::rename(from, to, error);
  return error;
}

std::error_code remove_link(const fs::path& path) {
  std::error_code error;
  fs::remove(path, error);
  return error;
}

std::error_code remove_tree(const fs::path& path) {
  // remove_all() removes a link as a link, wherever it meets one.
  std::error_code error;
  fs::remove_all(path, error);
  return error;
}

bool is_in_use_error(const std::error_code&) {
  return false;
}

}  // namespace korvale::platform
