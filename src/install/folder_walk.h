// Walking the entries of an extensions folder while other programs may be moving them: the
// folder's names are read first, then each entry is looked at (without following a link). An
// install of another extension renames and removes folders beside the ones a walk looks at, so an
// entry that is gone by the time it is looked at is simply left out.
// Thread-safety: stateless.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/file_tree.h"

namespace korvale {

// One entry of a folder, as a walk found it.
struct FolderEntry {
  std::string name;  // the entry's name as UTF-8 text
  std::filesystem::path path;
  platform::FileKind kind;  // kFolder, kLink or kOther: never kMissing
};

// Called with each entry's path after the folder's names have been read and before the entry is
// looked at; tests use it to change the folder at exactly that moment.
using BeforeLook = std::function<void(const std::filesystem::path& entry)>;

// The entries of `folder` that are still there when looked at, in the order the directory listing
// delivers them. A missing folder has none. Fails with an io error only when the folder itself
// cannot be read, or when an entry that is there cannot be looked at.
Result<std::vector<FolderEntry>> walk_folder(const std::filesystem::path& folder,
                                             const BeforeLook& before_look = {});

}  // namespace korvale
