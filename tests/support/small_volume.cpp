/*
 * Gives the calling thread its own mount namespace, mounts a tmpfs there and undoes both in the
 * destructor. A failed step leaves its reason in why_not_ instead of throwing.
 */
#include "support/small_volume.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvale::test {

SmallVolume::SmallVolume(const std::filesystem::path& folder, std::uint64_t bytes)
    : folder_(folder) {
  // Kept open as the way back for setns(). It is the thread's own entry, because unshare() moves
  // only the calling thread.
  previous_namespace_ = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
  if (previous_namespace_ < 0 || ::unshare(CLONE_NEWNS) != 0) {
    why_not_ = std::string("no mount namespace of its own: ") + std::strerror(errno);
    return;
  }
  // Mounts made here must not reach the namespace the thread came from.
  const std::string options = "size=" + std::to_string(bytes);
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    why_not_ = std::string("no tmpfs could be mounted: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

SmallVolume::~SmallVolume() {
  // Detaching works even while files on the volume are still open.
  if (mounted_)
    ::umount2(folder_.c_str(), MNT_DETACH);
  if (previous_namespace_ >= 0) {
    ::setns(previous_namespace_, CLONE_NEWNS);
    ::close(previous_namespace_);
  }
}

}  // namespace korvale::test
