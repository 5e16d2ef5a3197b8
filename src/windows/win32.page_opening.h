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

// The box shown while the page is in the default browser: it keeps the program running, and its
// buttons say what they do.
inline constexpr const char* kDefaultBrowserNotice =
    "Korvale for Editor opened in your default browser, because neither Microsoft Edge nor Google "
    "Chrome could be started.\n\nIt keeps running while this message is open. Choose \"Show the "
    "page\" to open it again, or \"Quit Korvale for Editor\" when you are done.";
inline constexpr const char* kShowThePage = "Show the page";
inline constexpr const char* kQuit = "Quit Korvale for Editor";

}  // namespace korvale::windows
