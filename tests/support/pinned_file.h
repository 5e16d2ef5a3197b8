// PinnedFile: makes one file impossible to remove, or one folder impossible to write into, for
// root too, until the value goes away, so that a test can make a removal or a write fail on a
// real file system. On Linux root gets the immutable attribute (on the file, or on the folder);
// any other user a folder without write permission (around the file, or the folder itself). On
// Windows a file (or, with kFolderHeldOpen, a folder) is held open without leave to delete it; a
// folder's contents cannot be pinned there. The pin follows the file when its folders are renamed.
#pragma once

#include <filesystem>

namespace korvale::test {

class PinnedFile {
 public:
  // kFolderHeldOpen: the folder itself held open without leave to delete it, as a program holds
  // the folder it works in; only on Windows, where that folder can then be neither renamed nor
  // removed (Linux renames and removes whatever is open).
  enum class Target { kFile, kFolderContents, kFolderHeldOpen };

  explicit PinnedFile(const std::filesystem::path& path, Target target = Target::kFile);
  ~PinnedFile();
  PinnedFile(const PinnedFile&) = delete;
  PinnedFile& operator=(const PinnedFile&) = delete;

  // False when this machine offers neither way (root without the right to set the attribute).
  bool pinned() const { return mode_ != Mode::kNone; }
  // Lets the file be removed again.
  void release();

 private:
  enum class Mode { kNone, kImmutable, kReadOnlyFolder, kOpenWithoutDelete };
  Mode mode_ = Mode::kNone;
#ifdef _WIN32
  void* handle_ = nullptr;  // HANDLE of the file, open without FILE_SHARE_DELETE
#else
  // The file (immutable) or its folder (read-only), open so that renames do not matter.
  int fd_ = -1;
#endif
};

}  // namespace korvale::test
