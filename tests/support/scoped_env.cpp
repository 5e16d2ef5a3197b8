/*
 * Changes environment variables and puts them back when the value goes away. set() and unset()
 * first pass through remember(), which saves the variable's state in saved_, and then make the
 * change; the destructor replays saved_. Reading, writing and erasing have one version per system,
 * and both keep a missing variable apart from an empty one.
 */
#include "support/scoped_env.h"

#ifdef _WIN32
#include <windows.h>

#include <vector>

#include "common/text.h"
#else
#include <cstdlib>
#endif

namespace korvale::test {
namespace {

#ifdef _WIN32
// Windows keeps the environment that new processes and GetEnvironmentVariableW see apart from
// the C runtime's copy, and the runtime cannot hold a variable set to the empty text; so the
// variables are handled through the system calls directly.
std::wstring wide(const std::string& utf8) {
  // The first call only measures the text, the second converts it into a string of that size.
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
  return out;
}

std::optional<std::string> read_variable(const std::string& name) {
  const std::wstring wide_name = wide(name);
  std::vector<wchar_t> buffer(32768);
  // An empty variable also gives length 0, so the error code decides; it is cleared first so that
  // an older error cannot be mistaken for this call's.
  SetLastError(ERROR_SUCCESS);
  const DWORD length =
      GetEnvironmentVariableW(wide_name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
  if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND)
    return std::nullopt;
  // When the buffer is too small the length is the size needed, not the size written, so nothing
  // is taken from the buffer.
  return utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<const char16_t*>(buffer.data()),
                                                 length < buffer.size() ? length : 0));
}

void write_variable(const std::string& name, const std::string& value) {
  SetEnvironmentVariableW(wide(name).c_str(), wide(value).c_str());
}

void erase_variable(const std::string& name) {
  SetEnvironmentVariableW(wide(name).c_str(), nullptr);
}
#else
std::optional<std::string> read_variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void write_variable(const std::string& name, const std::string& value) {
  setenv(name.c_str(), value.c_str(), 1);
}

void erase_variable(const std::string& name) {
  unsetenv(name.c_str());
}
#endif

}  // namespace

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      write_variable(name, *value);
    } else {
      erase_variable(name);
    }
  }
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
  remember(name);
  write_variable(name, value);
}

void ScopedEnv::unset(const std::string& name) {
  remember(name);
  erase_variable(name);
}

void ScopedEnv::remember(const std::string& name) {
  // Only the first state counts: with a variable at 1, set to 2 and then to 3, the saved value
  // stays 1.
  if (saved_.count(name))
    return;
  saved_[name] = read_variable(name);
}

}  // namespace korvale::test
