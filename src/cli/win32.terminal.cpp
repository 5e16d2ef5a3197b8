#include <windows.h>

#include <io.h>

#include "cli/terminal.h"

namespace korvale::cli {
namespace {

// The console behind `stream`, or nothing. _isatty() alone would also take the NUL device for a
// terminal.
HANDLE console_of(std::FILE* stream) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
    return nullptr;
  return handle;
}

}  // namespace

bool is_terminal(std::FILE* stream) {
  return console_of(stream) != nullptr;
}

std::optional<int> terminal_columns(std::FILE* stream) {
  const HANDLE console = console_of(stream);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (console == nullptr || !GetConsoleScreenBufferInfo(console, &info))
    return std::nullopt;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? std::optional<int>(columns) : std::nullopt;
}

}  // namespace korvale::cli
