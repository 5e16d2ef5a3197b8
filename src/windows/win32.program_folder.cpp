/*
 * Joins the program's folder name to the known folder's path; it names the folder but creates
 * nothing.
 */
#include "windows/win32.program_folder.h"

#include "platform/win32/win32_folders.h"

namespace korvale::windows {

std::filesystem::path program_data_folder() {
  const auto local = platform::win32::known_folder(platform::win32::KnownFolder::kLocalAppData);
  return local.value_or(L".") / "KorvaleLauncher";
}

}  // namespace korvale::windows
