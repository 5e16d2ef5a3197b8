// Looking at, renaming and removing entries of a folder without ever following a link: a symbolic
// link, or on Windows any reparse point (a junction, a directory symbolic link), is an entry of its
// own, never the folder it points to. Windows backend: the file attributes
// (FILE_ATTRIBUTE_REPARSE_POINT), which MinGW's std::filesystem does not look at; Linux backend:
// std::filesystem, whose symlink_status() already tells links apart.
// Thread-safety: every function may be called from any thread.
#pragma once

#include <filesystem>
#include <system_error>

namespace korvale::platform {

enum class FileKind {
  kMissing,  // nothing at the path (or a folder on its way is missing)
  kFolder,   // a real folder
  kLink,     // a link of any kind, whatever it points to (or whether it points anywhere)
  kOther,    // a plain file, a device, …
};

// What is at `path`, the path itself looked at (a link is never followed). Sets `error` and
// answers kMissing when the system cannot tell.
FileKind file_kind(const std::filesystem::path& path, std::error_code& error);

// Renames the entry `from` (a link as itself) to `to`, which must not exist, in the same folder
// or volume. On Windows a rename or removal that meets a file held open is tried again for up to
// half a second (a listing or a virus scanner reads a file for a moment) before it fails. The error
// carries the system's own code (a Windows error code on Windows), so that is_in_use_error() can
// tell why it failed.
std::error_code rename_entry(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the link `path` itself; what it points to is left alone.
std::error_code remove_link(const std::filesystem::path& path);

// Removes `path` with everything in it. A link, at `path` or anywhere inside, is removed as a
// link: what it points to is left alone. Nothing at `path` is success. Stops at the first entry
// that cannot be removed, so a folder may be left partly removed.
std::error_code remove_tree(const std::filesystem::path& path);

// Returns true iff `error` says that another program holds a file open where it was needed: on
// Windows a sharing or lock violation, and the access denial that renaming a folder with a file
// open inside meets; on Linux never, since Linux renames and removes whatever is open.
bool is_in_use_error(const std::error_code& error);

}  // namespace korvale::platform
