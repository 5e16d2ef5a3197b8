/*
 * Compares the device numbers stat reports for two paths; if either path cannot be examined, the
 * answer is false.
 */
#include <sys/stat.h>

#include "platform/platform.h"

namespace korvale::platform {

bool on_same_volume(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat a_status {};
  struct stat b_status {};
  return ::stat(a.c_str(), &a_status) == 0 && ::stat(b.c_str(), &b_status) == 0 &&
         a_status.st_dev == b_status.st_dev;
}

}  // namespace korvale::platform
