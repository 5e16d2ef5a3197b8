// A stand-in for a host application: started by the process tests, it reports what it was
// given and then stays alive until the test releases it, so that a test can see that the start
// returned while the child still runs.
//
// It writes the line "child output" to its standard output and into the folder named by
// KORVALE_CHILD_DIR the file "started" (its argument count, working folder and process id, one
// per line), then waits for a file "release" to appear (at most one
// minute) and writes "finished".
#include <windows.h>

#include <string>

namespace {

bool write_file_atomically(const std::wstring& folder, const std::wstring& name,
                           const std::string& content) {
  const std::wstring partial = folder + L"\\" + name + L".partial";
  const HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  DWORD written = 0;
  const BOOL ok =
      WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(file);
  return ok &&
         MoveFileExW(partial.c_str(), (folder + L"\\" + name).c_str(), MOVEFILE_REPLACE_EXISTING);
}

std::string utf8(const std::wstring& wide) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** /*argv*/) {
  wchar_t folder[MAX_PATH];
  if (GetEnvironmentVariableW(L"KORVALE_CHILD_DIR", folder, MAX_PATH) == 0)
    return 2;
  wchar_t cwd[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, cwd);
  const std::string report =
      std::to_string(argc) + "\n" + utf8(cwd) + "\n" + std::to_string(GetCurrentProcessId()) + "\n";
  const char line[] = "child output\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, sizeof(line) - 1, &written, nullptr);
  if (!write_file_atomically(folder, L"started", report))
    return 3;
  const std::wstring release = std::wstring(folder) + L"\\release";
  for (int waited = 0; GetFileAttributesW(release.c_str()) == INVALID_FILE_ATTRIBUTES; ++waited) {
    if (waited == 3000)
      return 4;
    Sleep(20);
  }
  return write_file_atomically(folder, L"finished", "") ? 0 : 5;
}
