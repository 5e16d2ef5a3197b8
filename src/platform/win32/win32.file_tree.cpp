#include <windows.h>

#include <string>
#include <vector>

#include "platform/file_tree.h"

namespace korvale::platform {
namespace {

namespace fs = std::filesystem;

constexpr DWORD kNoAttributes = INVALID_FILE_ATTRIBUTES;

std::error_code system_error(DWORD code) {
  return {static_cast<int>(code), std::system_category()};
}

std::error_code last_error() {
  return system_error(GetLastError());
}

bool is_missing(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// A file that another thread or program reads for a moment (a listing reading an extension's
// manifest, a virus scanner) blocks its removal or its folder's rename while it is open: such a
// call is tried again for up to half a second before its failure counts.
constexpr int kAttempts = 20;
constexpr DWORD kPauseMs = 25;

template <typename Call>
BOOL patiently(Call call) {
  for (int attempt = 1;; ++attempt) {
    if (call())
      return TRUE;
    const DWORD code = GetLastError();
    if (attempt == kAttempts || (code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED))
      return FALSE;
    Sleep(kPauseMs);
    SetLastError(code);
  }
}

// An entry that another program removed meanwhile is as good as removed.
std::error_code unless_gone(BOOL removed) {
  if (removed)
    return {};
  const DWORD code = GetLastError();
  return is_missing(code) ? std::error_code() : system_error(code);
}

// A link to a folder is removed as a folder, any other one as a file; neither call follows it.
std::error_code remove_link_with(const fs::path& path, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return unless_gone(patiently([&] { return RemoveDirectoryW(path.c_str()); }));
  return unless_gone(patiently([&] { return DeleteFileW(path.c_str()); }));
}

struct FoundEntry {
  std::wstring name;
  DWORD attributes;
};

class FindHandle {
 public:
  explicit FindHandle(HANDLE handle) : handle_(handle) {}
  ~FindHandle() {
    if (handle_ != INVALID_HANDLE_VALUE)
      FindClose(handle_);
  }
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// The entries of `folder` with the attributes the listing gives, read in full before anything is
// removed, and with the listing closed again (Windows removes no folder that is held open).
std::error_code read_entries(const fs::path& folder, std::vector<FoundEntry>& entries) {
  WIN32_FIND_DATAW found;
  const FindHandle find(FindFirstFileExW((folder / L"*").c_str(), FindExInfoBasic, &found,
                                         FindExSearchNameMatch, nullptr, 0));
  if (find.get() == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND ? std::error_code() : system_error(code);
  }
  do {
    const std::wstring_view name(found.cFileName);
    if (name != L"." && name != L"..")
      entries.push_back({std::wstring(name), found.dwFileAttributes});
  } while (FindNextFileW(find.get(), &found));
  const DWORD code = GetLastError();
  return code == ERROR_NO_MORE_FILES ? std::error_code() : system_error(code);
}

std::error_code remove_entry(const fs::path& path, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return remove_link_with(path, attributes);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return unless_gone(patiently([&] { return DeleteFileW(path.c_str()); }));
  std::vector<FoundEntry> entries;
  if (auto error = read_entries(path, entries))
    return is_missing(static_cast<DWORD>(error.value())) ? std::error_code() : error;
  for (const FoundEntry& entry : entries) {
    if (auto error = remove_entry(path / entry.name, entry.attributes))
      return error;
  }
  return unless_gone(patiently([&] { return RemoveDirectoryW(path.c_str()); }));
}

}  // namespace

FileKind file_kind(const fs::path& path, std::error_code& error) {
  error.clear();
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == kNoAttributes) {
    const DWORD code = GetLastError();
    if (!is_missing(code))
      error = system_error(code);
    return FileKind::kMissing;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return FileKind::kLink;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::kFolder : FileKind::kOther;
}

std::error_code rename_entry(const fs::path& from, const fs::path& to) {
  if (patiently([&] { return MoveFileExW(from.c_str(), to.c_str(), 0); }))
    return {};
  return last_error();
}

std::error_code remove_link(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == kNoAttributes)
    return last_error();
  return remove_link_with(path, attributes);
}

std::error_code remove_tree(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == kNoAttributes) {
    const DWORD code = GetLastError();
    return is_missing(code) ? std::error_code() : system_error(code);
  }
  return remove_entry(path, attributes);
}

bool is_in_use_error(const std::error_code& error) {
  if (error.category() != std::system_category())
    return false;
  switch (error.value()) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_ACCESS_DENIED:
      return true;
    default:
      return false;
  }
}

}  // namespace korvale::platform
