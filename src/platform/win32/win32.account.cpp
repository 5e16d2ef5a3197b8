/*
 * Reads the SID of the user the process runs as, in text form, from the process token; a system
 * call that fails becomes an io error with the system's text.
 */
#include <windows.h>
// After windows.h, which it builds on.
#include <sddl.h>

#include <memory>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/win32_account.h"
#include "platform/win32/win32_handle.h"

namespace korvale::platform::win32 {
namespace {

struct LocalFreeDeleter {
  void operator()(wchar_t* text) const { LocalFree(text); }
};

CommandError last_error() {
  return CommandError::io(system_error_text(static_cast<int>(GetLastError())));
}

}  // namespace

Result<std::wstring> current_user_sid() {
  HANDLE raw_token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw_token))
    return last_error();
  const UniqueHandle token(raw_token);
  DWORD size = 0;
  // This call is expected to fail: it only leaves in `size` the bytes needed, as a SID's length
  // varies. The SID pointer read below points into `buffer`, which must outlive the conversion.
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
    return last_error();
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
    return last_error();
  const std::unique_ptr<wchar_t, LocalFreeDeleter> owned(text);
  return std::wstring(text);
}

}  // namespace korvale::platform::win32
