// PinnedFile: makes one file impossible to remove, for root too, until the value goes away, so
// that a test can make a removal fail on a real file system. Root gets the immutable attribute
// on the file; any other user a folder without write permission around it. The pin follows the
// file when its folders are renamed.
#pragma once

#include <filesystem>

namespace korvale::test {

class PinnedFile {
 public:
  explicit PinnedFile(const std::filesystem::path& file);
  ~PinnedFile();
  PinnedFile(const PinnedFile&) = delete;
  PinnedFile& operator=(const PinnedFile&) = delete;

  // False when this machine offers neither way (root without the right to set the attribute).
  bool pinned() const { return mode_ != Mode::kNone; }
  // Lets the file be removed again.
  void release();

 private:
  enum class Mode { kNone, kImmutable, kReadOnlyFolder };
  Mode mode_ = Mode::kNone;
  int fd_ =
      -1;  // the file (immutable) or its folder (read-only), open so that renames do not matter
};

}  // namespace korvale::test
