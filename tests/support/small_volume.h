// SmallVolume: a small volume of its own (a tmpfs of a given size) over one folder, for the
// calling thread, so that a test can fill a real file system. It is mounted in a mount namespace
// that only the calling thread (and what it starts) enters, so nothing else on the machine sees
// it; the value going away unmounts it (its files go with it) and takes the thread back to the
// namespace it came from. Needs root on Linux; Windows has no such volume.
// Thread-safety: the calling thread's own; make and destroy it on one thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace korvale::test {

class SmallVolume {
 public:
  // Mounts a volume of `bytes` over `folder` (which exists; what it holds is hidden meanwhile).
  SmallVolume(const std::filesystem::path& folder, std::uint64_t bytes);
  ~SmallVolume();
  SmallVolume(const SmallVolume&) = delete;
  SmallVolume& operator=(const SmallVolume&) = delete;

  // Whether the volume is there; when not, why (for a skip reason).
  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
  std::string why_not_;
  int previous_namespace_ = -1;
};

}  // namespace korvale::test
