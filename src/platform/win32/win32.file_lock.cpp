// Windows backend of FileLock: LockFileEx() on a handle of our own, so that two FileLock values
// of one process exclude each other as two processes do.
#include <windows.h>

#include "platform/file_lock.h"
#include "platform/platform.h"

namespace korvale::platform {
namespace {

CommandError windows_error(DWORD code) {
  return CommandError::io(system_error_text(static_cast<int>(code)));
}

// The lock with LockFileEx()'s `flags`: the handle, nothing when it is held elsewhere
// (LOCKFILE_FAIL_IMMEDIATELY only), or the error.
Result<std::optional<HANDLE>> lock_file(const std::filesystem::path& file, DWORD flags) {
  const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return windows_error(GetLastError());
  OVERLAPPED whole_file{};
  if (LockFileEx(handle, flags, 0, MAXDWORD, MAXDWORD, &whole_file))
    return std::optional<HANDLE>(handle);
  const DWORD error = GetLastError();
  CloseHandle(handle);
  if (error == ERROR_LOCK_VIOLATION)
    return std::optional<HANDLE>();
  return windows_error(error);
}

}  // namespace

Result<FileLock> FileLock::acquire(const std::filesystem::path& file) {
  auto locked = lock_file(file, LOCKFILE_EXCLUSIVE_LOCK);
  if (!locked)
    return std::move(locked).error();
  return FileLock(reinterpret_cast<std::intptr_t>(**locked));
}

Result<std::optional<FileLock>> FileLock::try_acquire(const std::filesystem::path& file) {
  auto locked = lock_file(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY);
  if (!locked)
    return std::move(locked).error();
  if (!*locked)
    return std::optional<FileLock>();
  return std::optional<FileLock>(FileLock(reinterpret_cast<std::intptr_t>(**locked)));
}

void FileLock::release() {
  if (handle_ != kNoHandle)
    CloseHandle(reinterpret_cast<HANDLE>(handle_));  // closing the handle releases its lock
  handle_ = kNoHandle;
}

}  // namespace korvale::platform
