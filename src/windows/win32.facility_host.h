// WindowsHost: the FacilityHost of the Windows program. The page runs in the browser window and
// talks to the core over the loopback bridge, so the application queries, events and listeners
// are the bridge's own (HeadlessHost's). What the program adds: the dialogs are message boxes
// owned by the page's window, addresses and files open with the system's handlers, and
// process.exit and process.restart end the program's main loop, after which the program closes
// the window and the bridge and ends, or starts again.
// Thread-safety: every member may be called from any thread, except set_window() and ending(),
// which belong to the main thread (the one running the instance window's messages).
#pragma once

#include "facilities/headless_host.h"
#include "windows/page_window.h"
#include "windows/win32.single_instance.h"

namespace korvale::windows {

// How the page asked the program to end.
struct Ending {
  bool restart = false;
  int exit_code = 0;
};

class WindowsHost final : public facilities::FacilityHost {
 public:
  // `main_thread` runs the work that needs the window (and ends the main loop) on the main thread.
  WindowsHost(facilities::AppIdentity identity, EventSink& events,
              const SingleInstance& main_thread);

  // The window the dialogs belong to, once it is open; null when there is none.
  void set_window(PageWindow* window) { window_ = window; }
  // What the page asked for, once the main loop has ended: by default, to end with status 0.
  Ending ending() const { return ending_; }

  const facilities::AppIdentity& identity() const override { return bridge_.identity(); }
  facilities::ManagedState& state() override { return bridge_.state(); }
  facilities::EventListeners& listeners() override { return bridge_.listeners(); }
  void deliver_event(std::optional<std::string_view> target, std::string_view event,
                     const Json& payload) override {
    bridge_.deliver_event(target, event, payload);
  }
  Result<Json> window_query(std::string_view operation) override {
    return bridge_.window_query(operation);
  }
  Result<Json> webview_query(std::string_view operation) override {
    return bridge_.webview_query(operation);
  }
  void show_dialog(facilities::DialogRequest request, Responder responder) override;
  Result<void> open_with_system(std::string_view uri) override;
  Result<void> reveal_in_folder(std::string_view path) override;
  Result<void> exit_process(int code) override;
  Result<void> restart_process() override;

 private:
  // Ends the main loop with `ending` a moment after the page has had its answer.
  Result<void> end_main_loop(Ending ending);

  facilities::HeadlessHost bridge_;
  const SingleInstance& main_thread_;
  PageWindow* window_ = nullptr;
  Ending ending_;
};

}  // namespace korvale::windows
