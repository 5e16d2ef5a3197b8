#include <windows.h>
// After windows.h, which they build on.
#include <knownfolders.h>
#include <shlobj.h>

#include "windows/win32.program_folder.h"

namespace korvale::windows {

std::filesystem::path program_data_folder() {
  wchar_t* raw = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &raw);
  std::filesystem::path folder = SUCCEEDED(result) && raw != nullptr ? raw : L".";
  CoTaskMemFree(raw);
  return folder / "KorvaleLauncher";
}

}  // namespace korvale::windows
