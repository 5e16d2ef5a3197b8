// Opening an address or a file with the handler the user chose for it (the default browser, the
// mail program, the file's program), as Explorer would.
// Thread-safety: may be called from any thread.
#pragma once

#include <string>

#include "common/result.h"

namespace korvale::windows {

// Opens `target` (a URL or a path) with its handler; fails with the system's reason.
Result<void> open_with_shell(const std::wstring& target);

}  // namespace korvale::windows
