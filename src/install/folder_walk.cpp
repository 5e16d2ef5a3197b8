/*
 * Collects a folder's paths first and asks for the kind of each in a second loop; the entries
 * still present become the result, while an error in either loop discards everything gathered.
 */
#include "install/folder_walk.h"

#include <system_error>

#include "common/text.h"
#include "platform/platform.h"

namespace korvale {

namespace fs = std::filesystem;

Result<std::vector<FolderEntry>> walk_folder(const fs::path& folder,
                                             const BeforeLook& before_look) {
  std::error_code error;
  std::vector<fs::path> paths;
  fs::directory_iterator it(folder, error);
  if (error == std::errc::no_such_file_or_directory)
    return std::vector<FolderEntry>{};
  // A failed increment reports through `error` rather than throwing, so a listing that breaks off
  // halfway fails below instead of passing as a shorter folder.
  for (; !error && it != fs::directory_iterator(); it.increment(error))
    paths.push_back(it->path());
  if (error)
    return platform::io_error(error);

  std::vector<FolderEntry> entries;
  for (const fs::path& path : paths) {
    if (before_look)
      before_look(path);
    const platform::FileKind kind = platform::file_kind(path, error);
    if (error)
      return platform::io_error(error);
    if (kind != platform::FileKind::kMissing)
      entries.push_back({path_text(path.filename()), path, kind});
  }
  return entries;
}

}  // namespace korvale
