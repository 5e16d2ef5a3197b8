#include "windows/win32.shell_open.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include <system_error>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "common/text.h"
#include "platform/platform.h"
#include "platform/win32/win32_process.h"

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

Result<void> reveal_in_explorer(const std::filesystem::path& file) {
  if (!file.is_absolute()) {
    return CommandError::message(
        fmt::format("cannot reveal {}: not an absolute path", path_text(file)));
  }
  std::error_code error;
  if (!std::filesystem::exists(file, error)) {
    return platform::io_error(error ? error
                                    : std::make_error_code(std::errc::no_such_file_or_directory));
  }
  // Explorer from the Windows folder by its full path, never through a search that begins with
  // the current folder. Its "/select," takes the rest of the line, quoted, as the one file; a
  // Windows path cannot hold a quote.
  std::vector<wchar_t> windows(MAX_PATH);
  const UINT length = GetWindowsDirectoryW(windows.data(), static_cast<UINT>(windows.size()));
  if (length == 0 || length >= windows.size())
    return CommandError::message("cannot reveal: the Windows folder is unknown");
  const std::wstring explorer = std::wstring(windows.data(), length) + L"\\explorer.exe";
  std::wstring command_line = L"\"" + explorer + L"\" /select,\"" + file.wstring() + L"\"";
  auto started = platform::win32::start_program(explorer, std::move(command_line));
  if (const int* failure = std::get_if<int>(&started)) {
    return CommandError::message(
        fmt::format("cannot show {}: {}", path_text(file), platform::system_error_text(*failure)));
  }
  return {};
}

}  // namespace korvale::windows
