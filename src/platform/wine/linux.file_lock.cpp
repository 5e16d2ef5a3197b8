// Linux backend of FileLock: flock() on a descriptor of our own, so that two FileLock values of
// one process exclude each other as two processes do.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/file_lock.h"
#include "platform/platform.h"

namespace korvale::platform {
namespace {

CommandError last_error() {
  return io_error(std::error_code(errno, std::generic_category()));
}

// The lock with flock()'s `operation`: the descriptor, nothing when it is held elsewhere
// (LOCK_NB only), or the error.
Result<std::optional<int>> lock_file(const std::filesystem::path& file, int operation) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0)
    return last_error();
  int result = 0;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  if (result == 0)
    return std::optional<int>(fd);
  const int error = errno;
  ::close(fd);
  if (error == EWOULDBLOCK)
    return std::optional<int>();
  return io_error(std::error_code(error, std::generic_category()));
}

}  // namespace

Result<FileLock> FileLock::acquire(const std::filesystem::path& file) {
  auto locked = lock_file(file, LOCK_EX);
  if (!locked)
    return std::move(locked).error();
  return FileLock(**locked);
}

Result<std::optional<FileLock>> FileLock::try_acquire(const std::filesystem::path& file) {
  auto locked = lock_file(file, LOCK_EX | LOCK_NB);
  if (!locked)
    return std::move(locked).error();
  if (!*locked)
    return std::optional<FileLock>();
  return std::optional<FileLock>(FileLock(**locked));
}

void FileLock::release() {
  if (handle_ != kNoHandle)
    ::close(static_cast<int>(handle_));  // closing the descriptor releases its lock
  handle_ = kNoHandle;
}

}  // namespace korvale::platform
