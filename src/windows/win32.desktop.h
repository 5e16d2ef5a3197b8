// WindowsDesktop: the desktop of the Windows program. The page runs in the browser window and
// talks to the core over the loopback bridge, so the window and web view queries answer as in a
// browser (HeadlessDesktop's). What the program adds: the dialogs are message boxes owned by the
// page's window, addresses and files open with the system's handlers, and process.exit and
// process.restart end the program's main loop, after which the program closes the window and the
// bridge and ends, or starts again.
// Thread-safety: every member may be called from any thread, except set_window() and ending(),
// which belong to the main thread (the one running the instance window's messages).
#pragma once

#include <string>

#include "bridge/loopback/headless_desktop.h"
#include "windows/page_window.h"
#include "windows/win32.single_instance.h"

namespace korvale::windows {

// How the page asked the program to end.
struct Ending {
  bool restart = false;
  int exit_code = 0;
};

class WindowsDesktop final : public bridge::HeadlessDesktop {
 public:
  // `main_thread` runs the work that needs the window (and ends the main loop) on the main thread;
  // `title` is the dialogs' owner name, the product's.
  WindowsDesktop(std::string title, const SingleInstance& main_thread)
      : title_(std::move(title)), main_thread_(main_thread) {}

  // The window the dialogs belong to, once it is open; null when there is none.
  void set_window(PageWindow* window) { window_ = window; }
  // What the page asked for, once the main loop has ended: by default, to end with status 0.
  Ending ending() const { return ending_; }

  void show_dialog(bridge::DialogRequest request, Responder responder) override;
  Result<void> open_with_system(std::string_view uri) override;
  Result<void> reveal_in_folder(std::string_view path) override;
  Result<void> exit_process(int code) override;
  Result<void> restart_process() override;

 private:
  // Ends the main loop with `ending` a moment after the page has had its answer.
  Result<void> end_main_loop(Ending ending);

  const std::string title_;
  const SingleInstance& main_thread_;
  PageWindow* window_ = nullptr;
  Ending ending_;
};

}  // namespace korvale::windows
