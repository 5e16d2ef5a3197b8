#include <windows.h>
// The shell headers need windows.h first.
#include <knownfolders.h>
#include <shlobj.h>

#include <memory>
#include <vector>

#include "common/text.h"
#include "common/windows_path.h"
#include "platform/platform.h"
#include "platform/win32/win32_folders.h"
#include "platform/win32/win32_text.h"

namespace korvale::platform {
namespace {

struct CoTaskMemDeleter {
  void operator()(wchar_t* text) const { CoTaskMemFree(text); }
};

REFKNOWNFOLDERID folder_id(win32::KnownFolder folder) {
  switch (folder) {
    case win32::KnownFolder::kRoamingAppData:
      return FOLDERID_RoamingAppData;
    case win32::KnownFolder::kLocalAppData:
      return FOLDERID_LocalAppData;
    case win32::KnownFolder::kPrograms:
      return FOLDERID_Programs;
  }
  return FOLDERID_RoamingAppData;
}

}  // namespace

std::optional<std::filesystem::path> win32::known_folder(KnownFolder folder) {
  wchar_t* raw = nullptr;
  const HRESULT result = SHGetKnownFolderPath(folder_id(folder), 0, nullptr, &raw);
  // The buffer is the caller's to free even when the call fails.
  const std::unique_ptr<wchar_t, CoTaskMemDeleter> owned(raw);
  if (FAILED(result) || raw == nullptr)
    return std::nullopt;
  return std::filesystem::path(std::wstring(raw));
}

std::optional<std::filesystem::path> roaming_app_data() {
  return win32::known_folder(win32::KnownFolder::kRoamingAppData);
}

std::optional<std::string> environment(std::string_view name) {
  const auto wide_name = win32::to_wide(name);
  if (!wide_name)
    return std::nullopt;
  std::vector<wchar_t> buffer(256);
  // The variable may grow between the calls; a few rounds settle it.
  for (int round = 0; round < 8; ++round) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(wide_name->c_str(), buffer.data(),
                                                 static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      // Zero is both "missing" (ERROR_ENVVAR_NOT_FOUND) and "set to the empty text" (no error).
      if (GetLastError() != ERROR_SUCCESS)
        return std::nullopt;
      return std::string();
    }
    if (length < buffer.size())
      return win32::to_utf8(std::wstring_view(buffer.data(), length));
    buffer.resize(length);  // `length` counts the terminating NUL when the buffer was too small
  }
  return std::nullopt;
}

void set_environment(std::string_view name, std::optional<std::string_view> value) {
  const auto wide_name = win32::to_wide(name);
  if (!wide_name)
    return;
  if (!value) {
    SetEnvironmentVariableW(wide_name->c_str(), nullptr);
    return;
  }
  if (const auto wide_value = win32::to_wide(*value))
    SetEnvironmentVariableW(wide_name->c_str(), wide_value->c_str());
}

bool is_reserved_file_name(std::string_view name) {
  return is_windows_device_name(name);
}

std::filesystem::path native_path(std::string_view windows_path) {
  // A Windows path text is already the native path; only its encoding changes. Ill-formed UTF-8
  // cannot name a Windows file; its lossy spelling keeps the rest of the path readable.
  auto wide = win32::to_wide(windows_path);
  if (!wide)
    wide = win32::to_wide(utf8_lossy(windows_path));
  return std::filesystem::path(std::move(wide).value_or(std::wstring()));
}

}  // namespace korvale::platform
