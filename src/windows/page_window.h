// PageWindow: the one window that shows the page, as the Windows program drives it: open it on
// the page's address, bring it forward, wait until it is closed. The program knows nothing else
// of it, so a native web view can take the place of today's browser window without touching the
// core or the page.
// Thread-safety: the thread that opened the window calls every member.
#pragma once

#include <windows.h>

#include <string>

#include "common/result.h"

namespace korvale::windows {

class PageWindow {
 public:
  virtual ~PageWindow() = default;

  // Shows the page at `address` (http://127.0.0.1:<port>/?token=…). Fails, with the reason, when
  // no window could be shown.
  virtual Result<void> open(const std::string& address) = 0;

  // Brings the window to the front; opens it again when the user had closed it.
  virtual void bring_forward() = 0;

  // Runs this thread's window messages until the window is closed for good or a quit message
  // arrives (PostQuitMessage). Returns at once when the window never opened.
  virtual void wait_for_close() = 0;

  // Closes the window, the program being about to end. Does nothing when it is closed already.
  virtual void close() = 0;

  // The native window that the program's dialogs belong to; null while there is none.
  virtual HWND dialog_owner() const = 0;
};

}  // namespace korvale::windows
