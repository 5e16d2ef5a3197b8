// The page's dialogs as system boxes: a message with one button, a question with Yes and No, a
// confirmation with OK and Cancel. With the system's button labels a message box; with the page's
// own labels a task dialog, whose buttons are sized for their labels.
// Thread-safety: may be called from any thread; the box runs its own message loop on that thread.
#pragma once

#include <windows.h>

#include <string>

#include "bridge/desktop.h"
#include "common/json.h"

namespace korvale::windows {

// Shows `request` in a message box owned by `owner` (none: a box of its own) and waits until the
// user closes it. Answers null for a message; true for Yes or OK, false for No, Cancel or closing
// the box. `default_title` serves when the request has no title.
Json run_message_box(HWND owner, const bridge::DialogRequest& request,
                     const std::wstring& default_title);

// Shows `text` (UTF-8) as an error of the program, titled with the product name, and waits until
// the user closes it.
void show_error_box(const std::string& text);

}  // namespace korvale::windows
