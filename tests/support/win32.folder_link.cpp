#include <windows.h>

#include "common/text.h"
#include "support/child_process.h"
#include "support/folder_link.h"

namespace korvale::test {
namespace {

bool is_link(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

bool make_folder_link(const std::filesystem::path& target, const std::filesystem::path& link) {
  // Windows makes it without administrator rights in developer mode.
  CreateSymbolicLinkW(link.c_str(), target.c_str(),
                      SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  if (is_link(link))
    return true;
  if (!under_wine())
    return false;
  // Wine hands every Windows path among the arguments over as the Linux path it names.
  return run_program({"ln", "-s", path_text(std::filesystem::absolute(target)),
                      path_text(std::filesystem::absolute(link))}) == 0 &&
         is_link(link);
}

void remove_folder_link(const std::filesystem::path& link) {
  // Under Wine a link whose folder is gone cannot even be seen, so rm is asked whatever is there:
  // without -r it removes no folder.
  if (!under_wine()) {
    if (is_link(link))
      RemoveDirectoryW(link.c_str());
    return;
  }
  std::error_code ignored;
  if (std::filesystem::is_directory(link.parent_path(), ignored))
    run_program({"rm", "-f", path_text(std::filesystem::absolute(link))});
}

bool under_wine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

}  // namespace korvale::test
