#include "windows/win32.shell_open.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include <fmt/format.h>

#include "platform/platform.h"

namespace korvale::windows {

Result<void> open_with_shell(const std::wstring& target) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  // No error boxes of the shell's own (the caller reports), and done before the call returns,
  // since the calling thread may end right after.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = target.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) {
    const int code = static_cast<int>(GetLastError());
    return CommandError::message(
        fmt::format("cannot open with the system: {}", platform::system_error_text(code)));
  }
  return {};
}

}  // namespace korvale::windows
