/*
 * Blocks changes to a file or folder by one of two means, chosen by the effective user, and undoes
 * them in release(). mode_ records only a step that succeeded, so release() reverts just that and
 * a second call does nothing. The descriptor stays open until destruction because the undo works
 * through it.
 */
#include "support/pinned_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvale::test {
namespace {

bool set_immutable(int fd, bool on) {
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
    return false;
  // The flags read above are kept, so only the immutable bit changes.
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  return ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
}

}  // namespace

PinnedFile::PinnedFile(const std::filesystem::path& path, Target target) {
  if (target == Target::kFolderHeldOpen)
    return;
  // Root is not bound by permission bits, so it needs the attribute instead.
  if (::geteuid() == 0) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ >= 0 && set_immutable(fd_, true))
      mode_ = Mode::kImmutable;
    return;
  }
  // Removing a file takes write permission on its folder, not on the file.
  const std::filesystem::path folder = target == Target::kFile ? path.parent_path() : path;
  fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ >= 0 && ::fchmod(fd_, 0555) == 0)
    mode_ = Mode::kReadOnlyFolder;
}

void PinnedFile::release() {
  if (mode_ == Mode::kImmutable)
    set_immutable(fd_, false);
  else if (mode_ == Mode::kReadOnlyFolder)
    ::fchmod(fd_, 0755);
  mode_ = Mode::kNone;
}

PinnedFile::~PinnedFile() {
  release();
  if (fd_ >= 0)
    ::close(fd_);
}

}  // namespace korvale::test
