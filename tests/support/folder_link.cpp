/*
 * Makes and removes directory symbolic links through the standard library, using error codes
 * instead of filesystem exceptions.
 */
#include "support/folder_link.h"

#include <system_error>

namespace korvale::test {

bool make_folder_link(const std::filesystem::path& target, const std::filesystem::path& link) {
  std::error_code error;
  std::filesystem::create_directory_symlink(target, link, error);
  return !error;
}

void remove_folder_link(const std::filesystem::path& link) {
  std::error_code ignored;
  // symlink_status() examines the link itself, so a real folder at this path is left alone.
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(link, ignored)))
    std::filesystem::remove(link, ignored);
}

bool under_wine() {
  return false;
}

}  // namespace korvale::test
