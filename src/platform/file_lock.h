// FileLock: an exclusive lock on a file that every process sees, and every other FileLock of
// this process too, held until the value goes away or the process ends (a crashed holder frees
// it). It keeps one program's clean-up away from another program's work in progress.
// Thread-safety: a FileLock value belongs to one thread at a time; acquiring may happen on any.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "common/result.h"

namespace korvale::platform {

class FileLock {
 public:
  // Takes the lock on `file`, created when missing (its folder must exist), waiting as long as
  // another holder has it. Fails with an io error when the file cannot be opened or locked.
  static Result<FileLock> acquire(const std::filesystem::path& file);

  // Takes the lock on `file` as acquire() does, but without waiting: nothing when another holder
  // has it.
  static Result<std::optional<FileLock>> try_acquire(const std::filesystem::path& file);

  FileLock(FileLock&& other) noexcept : handle_(other.handle_) { other.handle_ = kNoHandle; }
  FileLock& operator=(FileLock&& other) noexcept {
    if (this != &other) {
      release();
      handle_ = other.handle_;
      other.handle_ = kNoHandle;
    }
    return *this;
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { release(); }

 private:
  // A file descriptor on Linux, a HANDLE on Windows; -1 is neither's valid value.
  static constexpr std::intptr_t kNoHandle = -1;

  explicit FileLock(std::intptr_t handle) : handle_(handle) {}
  void release();

  std::intptr_t handle_ = kNoHandle;
};

}  // namespace korvale::platform
