/*
 * Builds the text for an OS error code: the system's message, trimmed, with its placeholders
 * filled if there is a subject, then the code. When the system has no message, the text gives the
 * lookup's own error instead.
 */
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

// `text` with every placeholder "%1" … "%9" replaced by `subject`.
std::string fill_placeholders(std::string_view text, std::string_view subject) {
  // A single pass, so a "%1" within `subject` is not filled again. One digit counts: "%10" becomes
  // `subject` followed by "0".
  std::string filled;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      filled += subject;
      ++i;
    } else {
      filled += text[i];
    }
  }
  return filled;
}

}  // namespace

std::string system_error_text(int code) {
  return system_error_text(code, "");
}

std::string system_error_text(int code, std::string_view subject) {
  // Looked up unsigned but printed signed: -2147024891 is looked up as 0x80070005.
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
  // System messages usually end with a line break, which would split the text before " (os error
  // N)".
  while (!text.empty() && is_white_space(text.back()))
    text.remove_suffix(1);
  std::string described = win32::to_utf8(text);
  // An empty subject leaves "%1" standing, since FORMAT_MESSAGE_IGNORE_INSERTS kept it in the
  // message.
  if (!subject.empty())
    described = fill_placeholders(described, subject);
  return fmt::format("{} (os error {})", described, code);
}

}  // namespace korvale::platform
