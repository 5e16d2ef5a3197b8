#include "support/folder_link.h"

#include <system_error>

namespace korvale::test {

bool make_folder_link(const std::filesystem::path& target, const std::filesystem::path& link) {
  std::error_code error;
  std::filesystem::create_directory_symlink(target, link, error);
  return !error;
}

bool under_wine() {
  return false;
}

}  // namespace korvale::test
