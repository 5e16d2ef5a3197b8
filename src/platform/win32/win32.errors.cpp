#include <windows.h>

#include <memory>

#include <fmt/format.h>

#include "platform/platform.h"
#include "platform/win32/win32_text.h"

namespace korvale::platform {
namespace {

struct LocalFreeDeleter {
  void operator()(wchar_t* buffer) const { LocalFree(buffer); }
};

// Unicode white space (the White_Space property), which message texts may end with.
bool is_white_space(wchar_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string system_error_text(int code) {
  const DWORD system_code = static_cast<DWORD>(code);
  wchar_t* raw = nullptr;
  // Language 0: the system's own search order (neutral, thread, user, system, then English).
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
      nullptr, system_code, 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
  const std::unique_ptr<wchar_t, LocalFreeDeleter> buffer(raw);
  if (length == 0 || raw == nullptr) {
    const DWORD lookup_error = GetLastError();
    return fmt::format("OS Error {} (FormatMessageW() returned error {}) (os error {})", code,
                       lookup_error, code);
  }
  std::wstring_view text(raw, length);
  while (!text.empty() && is_white_space(text.back()))
    text.remove_suffix(1);
  return fmt::format("{} (os error {})", win32::to_utf8(text), code);
}

}  // namespace korvale::platform
