// Opening the page's window: an application window of the first browser that starts, Edge before
// Chrome, else the default browser. A browser that does not start (a broken installation, or a
// registration that names something that is no program) is logged with the system's reason, and
// the next one is tried.
// Thread-safety: call on the main thread; the window belongs to it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "common/result.h"
#include "windows/page_window.h"

namespace korvale::windows {

// The page at `address` in the first window that opens; browsers keep their state in `profile`.
// Fails only when the default browser cannot be started either.
Result<std::unique_ptr<PageWindow>> open_page_window(const std::string& address,
                                                     const std::filesystem::path& profile);

}  // namespace korvale::windows
