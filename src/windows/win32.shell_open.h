// Opening an address or a file with the handler the user chose for it (the default browser, the
// mail program, the file's program), as Explorer would, and showing a file in its folder.
// Thread-safety: may be called from any thread.
#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"

namespace korvale::windows {

// Opens `target` (a URL or a path) with its handler; fails with the system's reason.
Result<void> open_with_shell(const std::wstring& target);

// Opens the folder that holds `file` in Explorer with `file` selected. `file` must be an absolute
// path to something that exists: anything else fails before Explorer starts.
Result<void> reveal_in_explorer(const std::filesystem::path& file);

}  // namespace korvale::windows
