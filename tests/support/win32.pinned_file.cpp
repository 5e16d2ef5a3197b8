// PinnedFile on Windows: the file held open without leave to delete it, as a virus scanner or an
// indexer holds a file. Removing or renaming it fails with a sharing violation meanwhile, and the
// handle follows the file when its folders are renamed. A folder is not pinned.
#include <windows.h>

#include "support/pinned_file.h"

namespace korvale::test {

PinnedFile::PinnedFile(const std::filesystem::path& file, Target target) {
  // A folder could be closed to writing only by its access rules, which Wine does not enforce.
  if (target == Target::kFolderContents)
    return;
  // A folder is opened as a folder (backup semantics), a file as a file.
  const DWORD flags =
      target == Target::kFolderHeldOpen ? FILE_FLAG_BACKUP_SEMANTICS : FILE_ATTRIBUTE_NORMAL;
  const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return;
  handle_ = handle;
  mode_ = Mode::kOpenWithoutDelete;
}

void PinnedFile::release() {
  if (handle_ != nullptr)
    CloseHandle(handle_);
  handle_ = nullptr;
  mode_ = Mode::kNone;
}

PinnedFile::~PinnedFile() {
  release();
}

}  // namespace korvale::test
